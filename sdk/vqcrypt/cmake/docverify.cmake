# Sources and tests of the SDK area "docverify" (see ../CMakeLists.txt).
