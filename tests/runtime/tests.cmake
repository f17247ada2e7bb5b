# qemu-user cannot show two of the launch tests: it starts a child of vfork as an ordinary
# fork, so a failed start of the interpreter comes back as the child's exit status, not as
# the start failure; and it does not apply an address-space limit to the program it runs,
# so the test that exhausts memory under that limit would take the machine's memory instead.
layer_tests(runtime
  EVERYWHERE fp_environment_test.cpp
  POSIX command_launch_test.cpp file_channels_test.cpp value_reads_test.cpp
  EMULATED_FILTER "CommandLaunch.InterpreterThatCannotBeStartedGivesMinusOneSilently:CommandLaunch.NoMemoryForTheCommandLineEndsTheRun")
