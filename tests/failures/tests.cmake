layer_tests(failures POSIX failure_report_test.cpp)
