# Sources and tests of the SDK area "names" (see ../CMakeLists.txt).
target_sources(vqcrypt PRIVATE
  Source/ASN1/Names.cpp
  Source/ASN1/Extensions.cpp
  Source/ASN1/ExtensionsKeyId.cpp
  Source/ASN1/ExtensionsCert.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_names_tests LABEL crypto
    SOURCES
      tests/names_test.cpp
      tests/extensions_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_names_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}" VQCRYPT_CA_CERTS="${VQCRYPT_CA_CERTS}"
    VQCRYPT_NAMES_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
endif()
