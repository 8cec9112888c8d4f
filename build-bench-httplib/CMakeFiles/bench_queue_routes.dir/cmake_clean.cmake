file(REMOVE_RECURSE
  "CMakeFiles/bench_queue_routes.dir/bench/bench_queue_routes.cpp.o"
  "CMakeFiles/bench_queue_routes.dir/bench/bench_queue_routes.cpp.o.d"
  "bench_queue_routes"
  "bench_queue_routes.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_queue_routes.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
