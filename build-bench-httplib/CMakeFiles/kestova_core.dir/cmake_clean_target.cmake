file(REMOVE_RECURSE
  "libkestova_core.a"
)
