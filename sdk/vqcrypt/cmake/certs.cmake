# Sources and tests of the SDK area "certs" (see ../CMakeLists.txt): public
# keys and signature verification, certificates, attribute certificates.
target_sources(vqcrypt PRIVATE
  Source/ASN1/PublicKey.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_pubkey_tests LABEL crypto
    SOURCES tests/pubkey_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_pubkey_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}"
    VQCRYPT_CERTS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/certs")
endif()
