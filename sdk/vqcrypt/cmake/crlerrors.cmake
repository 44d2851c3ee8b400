# Sources and tests of the SDK area "crlerrors" (see ../CMakeLists.txt).
