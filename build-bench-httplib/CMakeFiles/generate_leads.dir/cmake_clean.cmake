file(REMOVE_RECURSE
  "CMakeFiles/generate_leads.dir/bench/generate_leads.cpp.o"
  "CMakeFiles/generate_leads.dir/bench/generate_leads.cpp.o.d"
  "generate_leads"
  "generate_leads.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/generate_leads.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
