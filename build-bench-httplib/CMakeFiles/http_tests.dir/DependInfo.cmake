
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/backup_test.cpp" "CMakeFiles/http_tests.dir/tests/http/backup_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/backup_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/call_recording_test.cpp" "CMakeFiles/http_tests.dir/tests/http/call_recording_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/call_recording_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/crash_safety_test.cpp" "CMakeFiles/http_tests.dir/tests/http/crash_safety_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/crash_safety_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/csv_export_test.cpp" "CMakeFiles/http_tests.dir/tests/http/csv_export_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/csv_export_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/csv_import_test.cpp" "CMakeFiles/http_tests.dir/tests/http/csv_import_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/csv_import_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/harness.cpp" "CMakeFiles/http_tests.dir/tests/http/harness.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/harness.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/lead_records_test.cpp" "CMakeFiles/http_tests.dir/tests/http/lead_records_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/lead_records_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/optional_dial_test.cpp" "CMakeFiles/http_tests.dir/tests/http/optional_dial_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/optional_dial_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/practice_list_test.cpp" "CMakeFiles/http_tests.dir/tests/http/practice_list_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/practice_list_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/queue_test.cpp" "CMakeFiles/http_tests.dir/tests/http/queue_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/queue_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/schedules_test.cpp" "CMakeFiles/http_tests.dir/tests/http/schedules_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/schedules_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/shell_test.cpp" "CMakeFiles/http_tests.dir/tests/http/shell_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/shell_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/stats_test.cpp" "CMakeFiles/http_tests.dir/tests/http/stats_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/stats_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/storage_test.cpp" "CMakeFiles/http_tests.dir/tests/http/storage_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/storage_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/http/work_state_test.cpp" "CMakeFiles/http_tests.dir/tests/http/work_state_test.cpp.o" "gcc" "CMakeFiles/http_tests.dir/tests/http/work_state_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-bench-httplib/CMakeFiles/kestova_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
