# Sources and tests of the SDK area "services" (see ../CMakeLists.txt).
