# What the tests and the benchmarks need beyond a compiler, looked for before their own
# REQUIRED finds, so that a machine without them is told which Debian packages to install
# (or how to build the program alone) instead of meeting a bare CMake error.
set(PRINCIPAL03_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest sources for a build that has no GoogleTest package")
set(missing_test_packages)
set(missing_test_libraries)
macro(test_library_missing what package)
  list(APPEND missing_test_libraries "${what} (Debian package ${package})")
  list(APPEND missing_test_packages ${package})
endmacro()

if(WIN32 OR CMAKE_CROSSCOMPILING)
  # A cross build builds GoogleTest from its sources (the Windows one when the target has
  # no package of it).
  if(WIN32)
    find_package(GTest QUIET)
  endif()
  if(NOT GTest_FOUND AND NOT EXISTS ${PRINCIPAL03_GOOGLETEST_SOURCE}/CMakeLists.txt)
    test_library_missing("the GoogleTest sources" googletest)
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    test_library_missing(GoogleTest libgtest-dev)
  endif()
  find_library(GMP_LIBRARY gmp)
  find_path(GMP_INCLUDE_DIR gmp.h)
  if(NOT GMP_LIBRARY OR NOT GMP_INCLUDE_DIR)
    test_library_missing(GMP libgmp-dev)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
      test_library_missing("Google Benchmark" libbenchmark-dev)
    endif()
  endif()
  find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(SYSTEM_PYTHON3 python3)
  if(NOT SYSTEM_PYTHON3)
    test_library_missing(Python python3)
  endif()
endif()

if(missing_test_libraries)
  list(JOIN missing_test_libraries ", " libraries)
  list(JOIN missing_test_packages " " packages)
  message(FATAL_ERROR "The tests need ${libraries}, not found here. Install them with\n"
                      "  apt-get install ${packages}\n"
                      "or configure with -DBUILD_TESTING=OFF (or the `release` preset) to "
                      "build the program alone.")
endif()

# GoogleTest built from its sources with the tests, for a cross build that has no package
# of it: GTest::gtest and GTest::gtest_main without the mocks and without installing. Its
# warnings are its own, not this project's, so they neither stop the build nor show in its
# log.
function(principal03_googletest_from_source)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PRINCIPAL03_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target IN ITEMS gtest gtest_main)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endfunction()
