file(REMOVE_RECURSE
  "CMakeFiles/http_tests.dir/tests/http/backup_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/backup_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/call_recording_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/call_recording_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/crash_safety_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/crash_safety_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/csv_export_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/csv_export_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/csv_import_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/csv_import_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/harness.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/harness.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/lead_records_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/lead_records_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/optional_dial_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/optional_dial_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/practice_list_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/practice_list_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/queue_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/queue_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/schedules_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/schedules_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/shell_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/shell_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/stats_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/stats_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/storage_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/storage_test.cpp.o.d"
  "CMakeFiles/http_tests.dir/tests/http/work_state_test.cpp.o"
  "CMakeFiles/http_tests.dir/tests/http/work_state_test.cpp.o.d"
  "http_tests"
  "http_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/http_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
