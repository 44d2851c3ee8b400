# Sources and tests of the SDK area "chain" (see ../CMakeLists.txt): the
# chain builder provider (graph building and path validation of one chain)
# and the host's slot for the process-wide SDK logger.
target_sources(vqcrypt PRIVATE
  Source/Providers/ChainBuilder.cpp
  Source/Providers/PathValidation.cpp
  Source/Providers/HostLoggerSlot.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_chain_tests LABEL crypto
    SOURCES tests/chain_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_chain_tests PRIVATE VQCRYPT_VECTORS="${VQCRYPT_VECTORS}")

  # The PKITS suite: one line per path and a closing count in the output.
  tess_test(vqcrypt_pkits_tests LABEL crypto
    SOURCES tests/pkits_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_pkits_tests PRIVATE VQCRYPT_VECTORS="${VQCRYPT_VECTORS}")
endif()
