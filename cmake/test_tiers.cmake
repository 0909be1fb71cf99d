# The test tiers. Each tier is a CTest label, so `ctest -L unit` runs one tier alone:
#   unit         the libraries in-process, on the scripted machine; seconds
#   e2e          the real build/chitalka in a pseudo-terminal under libvterm
#   fuzz-replay  every committed fuzz seed and regression input through its fuzz entry
#   build        what the build made, read as files: the start-up layout against the reader's
#                symbols (tests/startup_layout); seconds
#   realterm     the real program in real terminal emulators under Xvfb (tests/realterm)

# A GoogleTest executable whose tests are all of one tier; what follows the tier are more test
# properties for all of them (RESOURCE_LOCK build_tree for tests that run the build tools). Tests find the programs and the source
# tree through CHITALKA_BINARY and CHITALKA_SOURCE_DIR, and know the version as CHITALKA_VERSION.
# Further arguments are more CTest properties for every test of it (NAME VALUE ...).
function(chitalka_test_executable target tier)
  add_executable(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    CHITALKA_BINARY="$<TARGET_FILE:chitalka>"
    CHITALKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CHITALKA_VERSION="${PROJECT_VERSION}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${tier} ${ARGN})
endfunction()
