# The shipped interpreter and the user tools (Python with Debian's matplotlib, so the
# interpreter is the system's own), and the developers' include check.
layer_tests(tools LINK runtime NATIVE principal03_cmd_test.cpp)
if(NOT test_platform STREQUAL native)
  return()
endif()
# No include crosses a layer upward, and each way of spelling one that does is caught.
add_test(NAME include_check
         COMMAND ${SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/include_check.py
                 ${PROJECT_BINARY_DIR}/layers.txt ${PROJECT_SOURCE_DIR})
add_test(NAME include_check_catches_each_spelling
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/include_check_test.py
                 ${PROJECT_SOURCE_DIR}/tools/include_check.py ${PROJECT_BINARY_DIR}/layers.txt
                 ${PROJECT_SOURCE_DIR})
foreach(tool Plot PlotCareful Map)
  add_test(NAME picture_tools_${tool}
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/picture_tools_test.py
                   $<TARGET_FILE:principal03> $<TARGET_FILE:principal03-batch>
                   ${PROJECT_SOURCE_DIR}/tools
                   ${PROJECT_SOURCE_DIR}/examples ${tool})
endforeach()
add_test(NAME verify_and_diff
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/verify_diff_test.py
                 $<TARGET_FILE:principal03> ${PROJECT_SOURCE_DIR}/tools
                 ${PROJECT_SOURCE_DIR}/examples)
add_test(NAME tool_conventions
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tool_conventions_test.py
                 $<TARGET_FILE:principal03> $<TARGET_FILE:principal03-batch>
                 ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/examples)
add_test(NAME web_server
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/web_server_test.py
                 ${PROJECT_SOURCE_DIR}/tools/principal03-web)
tools_environment(picture_tools_Plot picture_tools_PlotCareful tool_conventions)
if(PRINCIPAL03_SANITIZE)
  set_tests_properties(picture_tools_Map verify_and_diff PROPERTIES ENVIRONMENT
                       "${sanitized_python_environment};PRINCIPAL03_SANITIZED=1")
endif()
add_test(NAME interpreter_checks_data_on_save
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/cmd_check_on_save_test.py
                 $<TARGET_FILE:principal03> ${PROJECT_SOURCE_DIR}/tools)
add_test(NAME run_example_script
         COMMAND ${PROJECT_SOURCE_DIR}/tests/package/run_example_check.sh
                 $<TARGET_FILE:principal03> ${PROJECT_SOURCE_DIR})
# The page's own tables of the result file's sizes and the catalogue's codes, against the
# library.
if(TARGET principal03_shared)
  add_test(NAME page_tables_are_current
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/page_tables_test.py
                   ${PROJECT_SOURCE_DIR}/web/page/page.js)
  set_tests_properties(page_tables_are_current PROPERTIES ENVIRONMENT
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/python;PRINCIPAL03_LIBRARY=$<TARGET_FILE:principal03_shared>;${sanitized_python_environment}")
endif()
