if(NOT test_platform STREQUAL native)
  return()
endif()
if(PRINCIPAL03_SANITIZE)
  set(batch_build sanitized)
  # Program processes start and run far slower under the sanitizers: a tenth of the cases.
  set(batch_differential_cases 1000)
else()
  set(batch_build plain)
  set(batch_differential_cases 10000)
endif()
add_test(NAME batch_command_line_input_and_files
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/batch_test.py
                 $<TARGET_FILE:principal03-batch> ${PROJECT_SOURCE_DIR}/examples ${batch_build})
# principal03-batch against one principal03 process per case, on random cases.
add_executable(batch_cases ${CMAKE_CURRENT_LIST_DIR}/batch_cases.cpp)
target_link_libraries(batch_cases PRIVATE core principal03_warnings)
add_test(NAME batch_against_the_program
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/batch_differential_test.py
                 $<TARGET_FILE:principal03> $<TARGET_FILE:principal03-batch>
                 $<TARGET_FILE:batch_cases> ${PROJECT_SOURCE_DIR}/tests/conformance/interpreter.sh
                 $<TARGET_FILE:library_cases> ${batch_differential_cases})
# The batch where others write in its folder, under limits, closed descriptors, stop
# signals (a dozen random moments each here) and live input.
add_test(NAME batch_hostile_surroundings
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/batch_hostile_test.py
                 $<TARGET_FILE:principal03-batch> ${PROJECT_SOURCE_DIR}/examples ${batch_build}
                 12)
# Mutated case lines, batch against program: 10^5 lines (10^4 under the sanitizers).
if(PRINCIPAL03_SANITIZE)
  set(batch_mutated_lines 10000)
else()
  set(batch_mutated_lines 100000)
endif()
add_test(NAME batch_reads_as_the_program_reads
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/batch_mutation_test.py
                 $<TARGET_FILE:principal03> $<TARGET_FILE:principal03-batch>
                 ${PROJECT_SOURCE_DIR}/tests/conformance/interpreter.sh ${batch_mutated_lines})
# csv and jsonl read by NumPy and pandas, a header row as input, grids and shards.
add_test(NAME batch_output_for_data_tools
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/batch_formats_test.py
                 $<TARGET_FILE:principal03-batch> $<TARGET_FILE:batch_cases> 10000)
