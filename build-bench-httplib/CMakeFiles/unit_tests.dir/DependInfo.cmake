
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/call_recording_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/call_recording_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/call_recording_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/csv_export_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/csv_export_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/csv_export_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/csv_reader_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/csv_reader_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/csv_reader_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/local_date_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/local_date_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/local_date_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/priority_rules_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/priority_rules_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/priority_rules_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/work_state_test.cpp" "CMakeFiles/unit_tests.dir/src/calling/work_state_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/calling/work_state_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/http_server_test.cpp" "CMakeFiles/unit_tests.dir/src/http/http_server_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/http/http_server_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/json_test.cpp" "CMakeFiles/unit_tests.dir/src/http/json_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/http/json_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/router_test.cpp" "CMakeFiles/unit_tests.dir/src/http/router_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/http/router_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/backup_files_test.cpp" "CMakeFiles/unit_tests.dir/src/storage/backup_files_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/storage/backup_files_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/backup_test.cpp" "CMakeFiles/unit_tests.dir/src/storage/backup_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/storage/backup_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/native_conn_test.cpp" "CMakeFiles/unit_tests.dir/src/storage/native_conn_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/storage/native_conn_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/restore_test.cpp" "CMakeFiles/unit_tests.dir/src/storage/restore_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/storage/restore_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/integer_text_test.cpp" "CMakeFiles/unit_tests.dir/src/util/integer_text_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/util/integer_text_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/percent_test.cpp" "CMakeFiles/unit_tests.dir/src/util/percent_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/util/percent_test.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/text_test.cpp" "CMakeFiles/unit_tests.dir/src/util/text_test.cpp.o" "gcc" "CMakeFiles/unit_tests.dir/src/util/text_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-bench-httplib/CMakeFiles/kestova_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
