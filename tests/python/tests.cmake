# The Python package (python/principal03) under pytest, on the build's library and
# programs: run against principal03, run_many against principal03-batch, the interpreter
# after trapped faults and interrupts, and Dask studies on a local cluster. Debian's
# python3-pytest, -numpy, -pandas, -dask and -distributed (tools/install_test_deps.sh).
# The sanitized library cannot be loaded into a plain interpreter: not in that build.
if(NOT test_platform STREQUAL native OR PRINCIPAL03_SANITIZE OR NOT TARGET principal03_shared)
  return()
endif()
set(python_test_environment
  PYTHONPATH=${PROJECT_SOURCE_DIR}/python
  PYTHONDONTWRITEBYTECODE=1
  PRINCIPAL03_LIBRARY=$<TARGET_FILE:principal03_shared>
  PRINCIPAL03_PROGRAM=$<TARGET_FILE:principal03>
  PRINCIPAL03_BATCH=$<TARGET_FILE:principal03-batch>
  PRINCIPAL03_CASES=$<TARGET_FILE:batch_cases>
  PRINCIPAL03_INTERPRETER=${PROJECT_SOURCE_DIR}/tests/conformance/interpreter.sh
  PRINCIPAL03_EXAMPLES=${PROJECT_SOURCE_DIR}/examples
  PRINCIPAL03_BUILD=${PROJECT_BINARY_DIR})
foreach(suite run run_many result_file faults dask install)
  add_test(NAME python_${suite}
           COMMAND ${SYSTEM_PYTHON3} -m pytest -p no:cacheprovider -q
                   ${CMAKE_CURRENT_LIST_DIR}/test_${suite}.py)
  set_tests_properties(python_${suite} PROPERTIES ENVIRONMENT "${python_test_environment}")
endforeach()
