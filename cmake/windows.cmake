# The Windows build (included from CMakeLists.txt under the MinGW-w64 toolchain):
#   kestova_core  every source of the program with the Windows halves of the
#                 platform pairs and the embedded web folder, but for the entry point;
#   kestova       the program (kestova.exe), a GUI program without a console window;
#   unit_tests    every unit test, run under Wine by scripts/windows/run-tests, which
#                 also runs the HTTP and browser tests against kestova.exe.
set(KESTOVA_HOST_INCLUDE ${KESTOVA_WINDOWS_DEPS}/../host-include)

find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(re2 CONFIG REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)

# The Windows 10 API set (job objects, attribute lists, known folders); wide
# functions by default, so a narrow call in the code does not compile by accident.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)

# The web folder is embedded by a tool that runs here, on the build machine, so it
# is compiled with the host's compiler and brotli rather than the toolchain's.
find_program(KESTOVA_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(EMBED_WEB_HOST ${CMAKE_BINARY_DIR}/embed_web_host)
add_custom_command(
  OUTPUT ${EMBED_WEB_HOST}
  COMMAND ${KESTOVA_HOST_CXX} -std=c++20 -O2 ${CMAKE_SOURCE_DIR}/scripts/embed_web.cpp
    -o ${EMBED_WEB_HOST} -lbrotlienc
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/embed_web.cpp
  COMMENT "Building the web folder's embedding tool for the build machine")
include(${CMAKE_SOURCE_DIR}/cmake/web_libraries.cmake)
file(GLOB_RECURSE WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/embedded_web.cpp
  COMMAND ${EMBED_WEB_HOST} ${CMAKE_SOURCE_DIR}/web ${CMAKE_BINARY_DIR}/embedded_web.cpp ${WEB_LIBRARY_DIR}
  DEPENDS ${EMBED_WEB_HOST} ${WEB_FILES} ${WEB_LIBRARY_FILES}
  COMMENT "Embedding the web folder")

file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "(_test|_fuzz|_posix)\\.cpp$|/src/app/main\\.cpp$")
add_library(kestova_core STATIC ${CORE_SOURCES} ${CMAKE_BINARY_DIR}/embedded_web.cpp)
target_include_directories(kestova_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(kestova_core SYSTEM PUBLIC ${KESTOVA_HOST_INCLUDE})
# Boost's system error texts in UTF-8, like every other text of the program
# (by default they come in the ANSI code page, Shift_JIS on a Japanese Windows).
target_compile_definitions(kestova_core PUBLIC BOOST_ASIO_NO_DEPRECATED
  BOOST_BEAST_USE_STD_STRING_VIEW BOOST_SYSTEM_USE_UTF8)
target_link_libraries(kestova_core PUBLIC re2::re2 SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto
  JPEG::JPEG PNG::PNG ZLIB::ZLIB Threads::Threads ws2_32 mswsock crypt32 bcrypt shell32 ole32
  advapi32 iphlpapi)

# -mwindows: the GUI subsystem, so starting the program opens no console window.
add_executable(kestova src/app/main.cpp)
target_link_libraries(kestova PRIVATE kestova_core)
target_link_options(kestova PRIVATE -mwindows)

file(GLOB_RECURSE UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*_test.cpp)
list(FILTER UNIT_TEST_SOURCES EXCLUDE REGEX "_posix_test\\.cpp$")
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE kestova_core GTest::gtest GTest::gtest_main GTest::gmock)
