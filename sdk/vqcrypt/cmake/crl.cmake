# Sources and tests of the SDK area "crl" (see ../CMakeLists.txt).
