# Sources and tests of the SDK area "crl" (see ../CMakeLists.txt): certificate
# revocation lists with the CRL extension codecs, CMS ContentInfo, SignedData
# and SignerInfo.
target_sources(vqcrypt PRIVATE
  Source/ASN1/CRL.cpp
  Source/ASN1/CRLExtensions.cpp
  Source/ASN1/CMS.cpp
  Source/ASN1/CMSSignerInfo.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_crl_tests LABEL crypto
    SOURCES tests/crl_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_crl_tests PRIVATE VQCRYPT_VECTORS="${VQCRYPT_VECTORS}")
endif()

if(TESSARY_TESTS)
  tess_test(vqcrypt_cms_tests LABEL crypto
    SOURCES tests/cms_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_cms_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}" VQCRYPT_CMS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/cms")
endif()
