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

# The name and extension readers' fuzz target; the test build replays it.
add_library(vqcrypt_fuzz_names STATIC Source/ASN1/NamesFuzz.cpp)
target_link_libraries(vqcrypt_fuzz_names PUBLIC vqcrypt)
if(TESSARY_TESTS)
  tess_test(vqcrypt_names_fuzz_replay LABEL crypto
    SOURCES tests/names_fuzz_replay.cpp
    LIBS vqcrypt_fuzz_names
  )
  target_compile_definitions(vqcrypt_names_fuzz_replay PRIVATE VQCRYPT_VECTORS="${VQCRYPT_VECTORS}")
endif()
# Coverage-guided fuzzing on demand: configure without the toolchain file,
# with CC=clang-14 CXX=clang++-14, -DTESSARY_FUZZ=ON and CMAKE_CXX_FLAGS
# "-m32 -msse2 -mfpmath=sse -fsanitize=fuzzer-no-link,address -DTESSARY_ASAN".
if(TESSARY_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(vqcrypt_names_fuzz Source/ASN1/NamesFuzz.cpp)
  target_link_libraries(vqcrypt_names_fuzz PRIVATE vqcrypt)
  target_compile_options(vqcrypt_names_fuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_options(vqcrypt_names_fuzz PRIVATE -fsanitize=fuzzer,address)
endif()
