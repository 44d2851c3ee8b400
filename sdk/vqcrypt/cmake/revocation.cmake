# Sources and tests of the SDK area "revocation" (see ../CMakeLists.txt).
