# Sources and tests of the SDK area "docverify" (see ../CMakeLists.txt): the
# graph driver, signature-attribute checks and document verification.
target_sources(vqcrypt PRIVATE
  Source/Providers/GraphDriver.cpp
  Source/Providers/DocVerify.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_docverify_tests LABEL crypto
    SOURCES
      tests/graphdriver_test.cpp
      tests/docverify_test.cpp
      tests/docverify_e2e_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_docverify_tests PRIVATE
    VQCRYPT_DOCVERIFY_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/docverify")
endif()
