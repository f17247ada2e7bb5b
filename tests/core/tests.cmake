# The Newton stage and a run as a function; the differential tests of the software core
# against the x87 unit and of the shortcuts against the full computation.
layer_tests(core
  POSIX core_shortcuts_test.cpp newton_run_test.cpp numerical_core_test.cpp lanes_test.cpp
        recovery_mask_test.cpp lane_powers_test.cpp lane_filter_test.cpp
  NATIVE core_differential_test.cpp one_run_test.cpp)
