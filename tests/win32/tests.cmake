# The Windows build's tests: the unit tests that need neither POSIX nor GMP, and the
# Windows layer's own tests. The differential tests against GMP and the forking tests stay
# with the POSIX build; the end-to-end cases run the Windows program from there
# (tools/windows_check.sh).
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  # No GoogleTest package for this target: build it from its sources with the tests.
  principal03_googletest_from_source()
endif()

# The stand-in command interpreter of the Windows runs: records its command line.
add_executable(stand_in_interpreter ${CMAKE_CURRENT_SOURCE_DIR}/win32/stand_in_interpreter.cpp)

add_executable(unit_tests ${CMAKE_CURRENT_SOURCE_DIR}/value_scanner_test.cpp
                          ${CMAKE_CURRENT_SOURCE_DIR}/win32/command_launch_test.cpp
                          ${CMAKE_CURRENT_SOURCE_DIR}/win32/fault_handling_test.cpp
                          ${CMAKE_CURRENT_SOURCE_DIR}/win32/file_connection_test.cpp)
target_link_libraries(unit_tests PRIVATE runtime GTest::gtest GTest::gtest_main)
target_include_directories(unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(unit_tests PRIVATE
  PRINCIPAL03_BINARY="$<TARGET_FILE:principal03>"
  STAND_IN_INTERPRETER="$<TARGET_FILE:stand_in_interpreter>"
  TESTS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(unit_tests principal03 stand_in_interpreter)

include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120)
