# Sources and tests of the SDK area "pathval" (see ../CMakeLists.txt).
