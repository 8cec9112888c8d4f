
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/build-bench-httplib/embedded_web.cpp" "CMakeFiles/kestova_core.dir/embedded_web.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/embedded_web.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/guard.cpp" "CMakeFiles/kestova_core.dir/src/app/guard.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/guard.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/routes.cpp" "CMakeFiles/kestova_core.dir/src/app/routes.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/routes.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/running_instance.cpp" "CMakeFiles/kestova_core.dir/src/app/running_instance.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/running_instance.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/shutdown.cpp" "CMakeFiles/kestova_core.dir/src/app/shutdown.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/shutdown.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/startup.cpp" "CMakeFiles/kestova_core.dir/src/app/startup.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/startup.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/static_files.cpp" "CMakeFiles/kestova_core.dir/src/app/static_files.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/static_files.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/app/support.cpp" "CMakeFiles/kestova_core.dir/src/app/support.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/app/support.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/call_recording.cpp" "CMakeFiles/kestova_core.dir/src/calling/call_recording.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/call_recording.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/csv_export.cpp" "CMakeFiles/kestova_core.dir/src/calling/csv_export.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/csv_export.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/csv_import.cpp" "CMakeFiles/kestova_core.dir/src/calling/csv_import.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/csv_import.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/csv_reader.cpp" "CMakeFiles/kestova_core.dir/src/calling/csv_reader.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/csv_reader.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/dnc_index.cpp" "CMakeFiles/kestova_core.dir/src/calling/dnc_index.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/dnc_index.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/import_mapping.cpp" "CMakeFiles/kestova_core.dir/src/calling/import_mapping.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/import_mapping.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/import_reviews.cpp" "CMakeFiles/kestova_core.dir/src/calling/import_reviews.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/import_reviews.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/lead_records.cpp" "CMakeFiles/kestova_core.dir/src/calling/lead_records.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/lead_records.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/local_date.cpp" "CMakeFiles/kestova_core.dir/src/calling/local_date.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/local_date.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/metrics_config.cpp" "CMakeFiles/kestova_core.dir/src/calling/metrics_config.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/metrics_config.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/priority_rules.cpp" "CMakeFiles/kestova_core.dir/src/calling/priority_rules.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/priority_rules.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/queue.cpp" "CMakeFiles/kestova_core.dir/src/calling/queue.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/queue.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/schedules.cpp" "CMakeFiles/kestova_core.dir/src/calling/schedules.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/schedules.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/stats.cpp" "CMakeFiles/kestova_core.dir/src/calling/stats.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/stats.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/calling/work_state.cpp" "CMakeFiles/kestova_core.dir/src/calling/work_state.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/calling/work_state.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/exchange.cpp" "CMakeFiles/kestova_core.dir/src/http/exchange.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/http/exchange.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/http_server.cpp" "CMakeFiles/kestova_core.dir/src/http/http_server.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/http/http_server.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/json.cpp" "CMakeFiles/kestova_core.dir/src/http/json.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/http/json.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/json_fields.cpp" "CMakeFiles/kestova_core.dir/src/http/json_fields.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/http/json_fields.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/http/router.cpp" "CMakeFiles/kestova_core.dir/src/http/router.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/http/router.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/phonelink/optional_dial.cpp" "CMakeFiles/kestova_core.dir/src/phonelink/optional_dial.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/phonelink/optional_dial.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/platform/browser_posix.cpp" "CMakeFiles/kestova_core.dir/src/platform/browser_posix.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/platform/browser_posix.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/platform/child_process_posix.cpp" "CMakeFiles/kestova_core.dir/src/platform/child_process_posix.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/platform/child_process_posix.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/platform/config_dir_posix.cpp" "CMakeFiles/kestova_core.dir/src/platform/config_dir_posix.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/platform/config_dir_posix.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/platform/instance_posix.cpp" "CMakeFiles/kestova_core.dir/src/platform/instance_posix.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/platform/instance_posix.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/platform/native_error_posix.cpp" "CMakeFiles/kestova_core.dir/src/platform/native_error_posix.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/platform/native_error_posix.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/backup.cpp" "CMakeFiles/kestova_core.dir/src/storage/backup.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/backup.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/backup_files.cpp" "CMakeFiles/kestova_core.dir/src/storage/backup_files.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/backup_files.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/native_conn.cpp" "CMakeFiles/kestova_core.dir/src/storage/native_conn.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/native_conn.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/restore.cpp" "CMakeFiles/kestova_core.dir/src/storage/restore.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/restore.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/schema.cpp" "CMakeFiles/kestova_core.dir/src/storage/schema.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/schema.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/statement_cache.cpp" "CMakeFiles/kestova_core.dir/src/storage/statement_cache.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/statement_cache.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/storage/store.cpp" "CMakeFiles/kestova_core.dir/src/storage/store.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/storage/store.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/integer_text.cpp" "CMakeFiles/kestova_core.dir/src/util/integer_text.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/integer_text.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/log.cpp" "CMakeFiles/kestova_core.dir/src/util/log.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/log.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/percent.cpp" "CMakeFiles/kestova_core.dir/src/util/percent.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/percent.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/private_file.cpp" "CMakeFiles/kestova_core.dir/src/util/private_file.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/private_file.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/text.cpp" "CMakeFiles/kestova_core.dir/src/util/text.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/text.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/time_format.cpp" "CMakeFiles/kestova_core.dir/src/util/time_format.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/time_format.cpp.o.d"
  "/tmp/tmp.xxWpYlOt2N/baseline-src/src/util/token.cpp" "CMakeFiles/kestova_core.dir/src/util/token.cpp.o" "gcc" "CMakeFiles/kestova_core.dir/src/util/token.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
