# Sources and tests of the SDK area "certs" (see ../CMakeLists.txt): public
# keys and signature verification, certificates, attribute certificates.
target_sources(vqcrypt PRIVATE
  Source/ASN1/PublicKey.cpp
  Source/ASN1/Certificate.cpp
  Source/ASN1/AttrCert.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_pubkey_tests LABEL crypto
    SOURCES tests/pubkey_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_pubkey_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}"
    VQCRYPT_CERTS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/certs")
  tess_test(vqcrypt_cert_tests LABEL crypto
    SOURCES tests/cert_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_cert_tests PRIVATE
    VQCRYPT_VECTORS="${VQCRYPT_VECTORS}" VQCRYPT_CA_CERTS="${VQCRYPT_CA_CERTS}"
    VQCRYPT_CERTS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/certs")
  tess_test(vqcrypt_attrcert_tests LABEL crypto
    SOURCES tests/attrcert_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_attrcert_tests PRIVATE
    VQCRYPT_CERTS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/certs")
endif()

tess_bench(vqcrypt_cert_bench SOURCES bench/cert_bench.cpp LIBS vqcrypt PkgConfig::VQCRYPT_LIBCRYPTO)
if(TARGET vqcrypt_cert_bench)
  # The folder of roots is a cache variable of the test build; benchmarks may
  # be built without tests.
  set(certs_ca_folder "${VQCRYPT_CA_CERTS}")
  if(NOT certs_ca_folder)
    set(certs_ca_folder /usr/share/ca-certificates)
  endif()
  target_compile_definitions(vqcrypt_cert_bench PRIVATE VQCRYPT_CA_CERTS="${certs_ca_folder}")
endif()
