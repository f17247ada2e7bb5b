# The conversions, the renderer, the big numbers and the software power term against GMP;
# the scanner, the software arithmetic and the power filter on every build that can run them.
layer_tests(numbers
  EVERYWHERE value_scanner_test.cpp
  POSIX soft_float_test.cpp power_filter_test.cpp
  NATIVE big_number_test.cpp number_conversion_test.cpp number_rendering_test.cpp
         soft_power_test.cpp)

if(test_platform STREQUAL native)
  # The generated tables of the numbers are what their generator writes.
  add_test(NAME generated_tables_are_current
           COMMAND ${SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/generate_tables.py --check)
endif()
