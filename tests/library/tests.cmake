# The C interface: the caller's world, threads, reads, values; and a C program on it, which
# the differential test of the batch (tests/batch) drives against the program.
# Not under qemu-user: its own threads count against the process limit one test sets, and
# it aborts on its own assertions in a child forked while other threads run, once the child
# starts threads of its own.
layer_tests(library POSIX library_test.cpp
  EMULATED_FILTER "LibraryCall.RunManyWithNoThreadToSpareDoesTheWorkItself:LibraryCall.RunManyInAChildForkedDuringACall")
if(test_platform STREQUAL native)
  enable_language(C)
  add_executable(library_cases ${CMAKE_CURRENT_LIST_DIR}/library_cases.c)
  target_link_libraries(library_cases PRIVATE library)
  target_compile_options(library_cases PRIVATE -Wall -Wextra -std=c11 -pedantic)
endif()
