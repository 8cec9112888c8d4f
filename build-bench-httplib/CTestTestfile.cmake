# CMake generated Testfile for 
# Source directory: /tmp/tmp.xxWpYlOt2N/baseline-src
# Build directory: /work/main/build-bench-httplib
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build-bench-httplib/unit_tests[1]_include.cmake")
include("/work/main/build-bench-httplib/http_tests[1]_include.cmake")
add_test([=[browser.calling_view]=] "node" "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/browser/calling_view.test.mjs")
set_tests_properties([=[browser.calling_view]=] PROPERTIES  ENVIRONMENT "KESTOVA_BINARY=/work/main/build-bench-httplib/kestova;KESTOVA_SCREENSHOTS=/tmp/tmp.xxWpYlOt2N/baseline-src/build/screenshots" TIMEOUT "300" _BACKTRACE_TRIPLES "/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;69;add_test;/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;0;")
add_test([=[browser.import_screen]=] "node" "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/browser/import_screen.test.mjs")
set_tests_properties([=[browser.import_screen]=] PROPERTIES  ENVIRONMENT "KESTOVA_BINARY=/work/main/build-bench-httplib/kestova;KESTOVA_SCREENSHOTS=/tmp/tmp.xxWpYlOt2N/baseline-src/build/screenshots" TIMEOUT "300" _BACKTRACE_TRIPLES "/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;69;add_test;/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;0;")
add_test([=[browser.list_views]=] "node" "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/browser/list_views.test.mjs")
set_tests_properties([=[browser.list_views]=] PROPERTIES  ENVIRONMENT "KESTOVA_BINARY=/work/main/build-bench-httplib/kestova;KESTOVA_SCREENSHOTS=/tmp/tmp.xxWpYlOt2N/baseline-src/build/screenshots" TIMEOUT "300" _BACKTRACE_TRIPLES "/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;69;add_test;/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;0;")
add_test([=[browser.page_shell]=] "node" "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/browser/page_shell.test.mjs")
set_tests_properties([=[browser.page_shell]=] PROPERTIES  ENVIRONMENT "KESTOVA_BINARY=/work/main/build-bench-httplib/kestova;KESTOVA_SCREENSHOTS=/tmp/tmp.xxWpYlOt2N/baseline-src/build/screenshots" TIMEOUT "300" _BACKTRACE_TRIPLES "/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;69;add_test;/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;0;")
add_test([=[browser.place_keeping]=] "node" "/tmp/tmp.xxWpYlOt2N/baseline-src/tests/browser/place_keeping.test.mjs")
set_tests_properties([=[browser.place_keeping]=] PROPERTIES  ENVIRONMENT "KESTOVA_BINARY=/work/main/build-bench-httplib/kestova;KESTOVA_SCREENSHOTS=/tmp/tmp.xxWpYlOt2N/baseline-src/build/screenshots" TIMEOUT "300" _BACKTRACE_TRIPLES "/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;69;add_test;/tmp/tmp.xxWpYlOt2N/baseline-src/CMakeLists.txt;0;")
