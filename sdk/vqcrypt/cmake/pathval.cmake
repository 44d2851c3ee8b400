# Sources and tests of the SDK area "pathval" (see ../CMakeLists.txt): the
# valid policy tree and the name-constraint subtrees of path validation.
target_sources(vqcrypt PRIVATE
  Source/Providers/NameConstraints.cpp
  Source/Providers/PolicyTree.cpp
)

if(TESSARY_TESTS)
  tess_test(vqcrypt_pathval_tests LABEL crypto
    SOURCES
      tests/nameconstraints_test.cpp
      tests/policytree_test.cpp
    LIBS vqcrypt
  )
  target_compile_definitions(vqcrypt_pathval_tests PRIVATE VQCRYPT_VECTORS="${VQCRYPT_VECTORS}"
    VQCRYPT_CERTS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/certs")
endif()
