# Page libraries from npm, pinned by package-lock.json and installed by
# scripts/install-deps (npm ci). They are placed in a folder of the build tree
# that is embedded beside the web folder, so the page loads them like its own
# files. The QR generator is published under the page global the phone-link
# panel reads.
set(WEB_LIBRARY_DIR ${CMAKE_BINARY_DIR}/web_libraries)
set(QR_LIBRARY_SOURCE ${CMAKE_SOURCE_DIR}/node_modules/qrcode-generator/dist/qrcode.js)
if(NOT EXISTS ${QR_LIBRARY_SOURCE})
  message(FATAL_ERROR "${QR_LIBRARY_SOURCE} is missing: run scripts/install-deps (it runs npm ci)")
endif()
set(WEB_LIBRARY_FILES ${WEB_LIBRARY_DIR}/qrcode.js)
add_custom_command(
  OUTPUT ${WEB_LIBRARY_DIR}/qrcode.js
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${QR_LIBRARY_SOURCE} -DOUTPUT=${WEB_LIBRARY_DIR}/qrcode.js
    -P ${CMAKE_SOURCE_DIR}/cmake/publish_qr_library.cmake
  DEPENDS ${QR_LIBRARY_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/publish_qr_library.cmake
  COMMENT "Publishing the QR code generator for the page")
