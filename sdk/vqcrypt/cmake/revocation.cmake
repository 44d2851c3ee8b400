# Sources and tests of the SDK area "revocation" (see ../CMakeLists.txt): the
# CRL sources and the CRL revocation checker.
target_sources(vqcrypt PRIVATE
  Source/Providers/CRLSource.cpp
  Source/Providers/CRLRevChecker.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_revocation_tests LABEL crypto
    SOURCES tests/crlchecker_test.cpp tests/crlsource_test.cpp
    LIBS vqcrypt
  )
  target_include_directories(vqcrypt_revocation_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/revocation)
  target_compile_definitions(vqcrypt_revocation_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}"
    VQCRYPT_REVOCATION_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/revocation")
endif()

# The checker inside document verification with the library's own
# neighbours (no stand-ins).
if(TESSARY_TESTS)
  tess_test(vqcrypt_revocation_e2e_tests LABEL crypto
    SOURCES tests/crlchecker_e2e_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_revocation_e2e_tests PRIVATE
    VQCRYPT_REVOCATION_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/revocation")
endif()
