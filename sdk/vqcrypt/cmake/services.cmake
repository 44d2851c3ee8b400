# Sources and tests of the SDK area "services" (see ../CMakeLists.txt): the
# provider registry, signature factories, transport map, certificate graphs
# with their property records, certificate sources, verification sessions and
# the services context.
target_sources(vqcrypt PRIVATE
  Source/Providers/VQPKI.cpp
  Source/Providers/SigFactory.cpp
  Source/Providers/CertGraph.cpp
  Source/Providers/CertGraphUtils.cpp
  Source/Providers/Sessions.cpp
  Source/Providers/Context.cpp
  Source/Providers/CertSources.cpp
  Source/Providers/CertGraphKeys.cpp
  Source/Providers/PKCS1SigFactory.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_pki_tests LABEL crypto
    SOURCES
      tests/services_registry_test.cpp
      tests/services_graph_test.cpp
      tests/services_session_test.cpp
      tests/services_source_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_pki_tests PRIVATE
    VQCRYPT_SERVICES_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/services")
endif()
