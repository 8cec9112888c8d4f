# cmake -DSOURCE=<qrcode.js of qrcode-generator> -DOUTPUT=<file> -P publish_qr_library.cmake
# The library declares the global `qrcode`; the page looks for its generator
# under its own name, so a library update cannot clash with another global.
file(READ ${SOURCE} library)
file(WRITE ${OUTPUT} "${library}\nwindow.VelmoraQRCode = qrcode;\n")
