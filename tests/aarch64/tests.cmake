# The aarch64 build's tests, run under qemu-aarch64: the unit tests that need neither GMP
# (no aarch64 build of it here) nor to start an aarch64 program from within the emulator
# (qemu-aarch64 runs one program; what it starts must be a program of this machine). The
# end-to-end cases run the aarch64 program from the native build's runner
# (tools/aarch64_check.sh).
principal03_googletest_from_source()

set(AARCH64_TEST_SOURCES
  command_launch_test.cpp core_shortcuts_test.cpp failure_report_test.cpp
  file_channels_test.cpp newton_run_test.cpp numerical_core_test.cpp power_filter_test.cpp
  soft_float_test.cpp value_reads_test.cpp value_scanner_test.cpp)
list(TRANSFORM AARCH64_TEST_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(unit_tests ${AARCH64_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE driver GTest::gtest GTest::gtest_main)
target_include_directories(unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(unit_tests PRIVATE
  PRINCIPAL03_BINARY="$<TARGET_FILE:principal03>"
  TESTS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(unit_tests principal03)

# Two tests that qemu-aarch64 cannot show: it starts a child of vfork as an ordinary fork, so
# a failed start of the interpreter comes back as the child's exit status, not as the start
# failure; and it does not apply an address-space limit to the program it runs, so the test
# that exhausts memory under that limit would take the machine's memory instead.
include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120
  TEST_FILTER "-CommandLaunch.InterpreterThatCannotBeStartedGivesMinusOneSilently:CommandLaunch.NoMemoryForTheCommandLineEndsTheRun")
