# Sources and tests of the SDK area "names" (see ../CMakeLists.txt).
