# Sources and tests of the SDK area "certs" (see ../CMakeLists.txt).
