CMakeFiles/kestova.dir/src/app/main.cpp.o: \
 /tmp/tmp.xxWpYlOt2N/baseline-src/src/app/main.cpp \
 /usr/include/stdc-predef.h \
 /tmp/tmp.xxWpYlOt2N/baseline-src/src/app/startup.h
