# The Windows build (included from CMakeLists.txt under the MinGW-w64 toolchain).
#
# Until the HTTP layer builds for Windows, this builds:
#   kestova_core  every source of the program but the entry point, start-up, the
#                 running-instance record and the HTTP server, with the Windows
#                 halves of the platform pairs. Sources that include the HTTP types
#                 compile against the host's cpp-httplib header; only those that do
#                 not are linked into anything.
#   unit_tests    the unit tests that need no HTTP layer, run under Wine by
#                 scripts/windows/run-tests.
set(KESTOVA_HOST_INCLUDE ${KESTOVA_WINDOWS_DEPS}/../host-include)

find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(re2 CONFIG REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)

# The Windows 10 API set (job objects, attribute lists, known folders), UTF-8 texts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)

set(KESTOVA_AWAITING_HTTP_LAYER
  "/src/app/main\\.cpp$|/src/app/startup\\.cpp$|/src/app/running_instance\\.cpp$|/src/http/http_server\\.cpp$")
set(KESTOVA_TESTS_NEEDING_HTTP
  "/src/http/(http_server|router)_test\\.cpp$|/src/calling/(call_recording|csv_export|priority_rules|work_state)_test\\.cpp$|/src/storage/(backup|restore)_test\\.cpp$")

file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "(_test|_fuzz|_posix)\\.cpp$")
list(FILTER CORE_SOURCES EXCLUDE REGEX "${KESTOVA_AWAITING_HTTP_LAYER}")
add_library(kestova_core STATIC ${CORE_SOURCES})
target_include_directories(kestova_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(kestova_core SYSTEM PUBLIC ${KESTOVA_HOST_INCLUDE})
target_link_libraries(kestova_core PUBLIC re2::re2 SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto
  JPEG::JPEG PNG::PNG ZLIB::ZLIB Threads::Threads ws2_32 crypt32 bcrypt shell32 ole32 advapi32)

file(GLOB_RECURSE UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*_test.cpp)
list(FILTER UNIT_TEST_SOURCES EXCLUDE REGEX "_posix_test\\.cpp$")
list(FILTER UNIT_TEST_SOURCES EXCLUDE REGEX "${KESTOVA_TESTS_NEEDING_HTTP}")
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE kestova_core GTest::gtest GTest::gtest_main GTest::gmock)

# The HTTP-dependent tests are compiled, not linked, so their Windows errors show.
file(GLOB_RECURSE HTTP_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*_test.cpp)
list(FILTER HTTP_UNIT_TEST_SOURCES INCLUDE REGEX "${KESTOVA_TESTS_NEEDING_HTTP}")
list(FILTER HTTP_UNIT_TEST_SOURCES EXCLUDE REGEX "/src/http/http_server_test\\.cpp$")
add_library(http_unit_tests_compiled OBJECT ${HTTP_UNIT_TEST_SOURCES})
target_link_libraries(http_unit_tests_compiled PRIVATE kestova_core GTest::gtest GTest::gmock)
