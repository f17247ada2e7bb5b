# The Windows layer's own tests, through the channels above it (the POSIX layer is tested
# through the runtime's tests).
layer_tests(os LINK runtime
  WIN32 win32/command_launch_test.cpp win32/fault_handling_test.cpp
        win32/file_connection_test.cpp)
