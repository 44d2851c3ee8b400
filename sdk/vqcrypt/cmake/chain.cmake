# Sources and tests of the SDK area "chain" (see ../CMakeLists.txt).
