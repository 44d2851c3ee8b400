# Sources and tests of the SDK area "crlerrors" (see ../CMakeLists.txt): the
# error objects that the CRL revocation checker records.
target_sources(vqcrypt PRIVATE
  Source/Providers/CRLCheckerErrors.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_crlerrors_tests LABEL crypto
    SOURCES tests/crlerrors_test.cpp
    LIBS vqcrypt
  )
endif()
