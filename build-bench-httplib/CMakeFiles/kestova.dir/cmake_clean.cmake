file(REMOVE_RECURSE
  "CMakeFiles/kestova.dir/src/app/main.cpp.o"
  "CMakeFiles/kestova.dir/src/app/main.cpp.o.d"
  "kestova"
  "kestova.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kestova.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
