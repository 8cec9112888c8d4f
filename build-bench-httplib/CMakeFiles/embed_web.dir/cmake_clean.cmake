file(REMOVE_RECURSE
  "CMakeFiles/embed_web.dir/scripts/embed_web.cpp.o"
  "CMakeFiles/embed_web.dir/scripts/embed_web.cpp.o.d"
  "embed_web"
  "embed_web.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/embed_web.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
