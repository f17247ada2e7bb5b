layer_tests(failures EVERYWHERE failure_text_test.cpp POSIX failure_report_test.cpp)
