# The program end to end: every case of tests/conformance and every example, the ways a run
# ends (interrupted, stopped by a signal, a failed cut of the old result), and its arguments
# and --check.
layer_tests(program
  NATIVE conformance_test.cpp termination_test.cpp write_blocks_test.cpp stop_signals_test.cpp
         failed_cut_test.cpp data_check_memory_test.cpp)

if(test_platform STREQUAL native)
  add_test(NAME program_arguments_and_data_check
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/arguments_test.py
                   $<TARGET_FILE:principal03> ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/examples)
  # --check's prediction against the real run, over 1200 random data files.
  add_test(NAME check_predicts_the_run
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_prediction_test.py
                   $<TARGET_FILE:principal03> 1200)
endif()
if(test_platform STREQUAL native)
  # --check's foreseen last line past 10^6 iterations against real runs that long.
  add_test(NAME check_foresees_the_last_line_past_a_million
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_beyond_a_million_test.py
                   $<TARGET_FILE:principal03> $<TARGET_FILE:batch_cases>
                   ${PROJECT_SOURCE_DIR}/tests/conformance/interpreter.sh)
endif()
