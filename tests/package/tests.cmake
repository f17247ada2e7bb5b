# What a user installs: the manual pages, the Debian package, the install itself, builds
# without the test libraries, and the source tarball.
if(NOT test_platform STREQUAL native)
  return()
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
# Every manual page as installed (its paths filled in) formats without a warning.
foreach(page principal03.1 principal03-batch.1 principal03-cmd.1 principal03-plot.1
             principal03-map.1 principal03-web.1 principal03-verify.1 principal03-diff.1)
  add_test(NAME manual_page_${page}
           COMMAND ${here}/manual_check.sh ${PROJECT_BINARY_DIR}/doc/${page})
endforeach()
# The Debian package: built by CPack into a scratch folder and checked by lintian.
add_test(NAME debian_package_under_lintian COMMAND ${here}/package_check.sh ${PROJECT_BINARY_DIR})
# The installed program and interpreter, run as POSIX programs of this machine.
add_test(NAME install_and_run_examples
         COMMAND ${here}/install_check.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
tools_environment(install_and_run_examples)
add_test(NAME builds_without_test_libraries
         COMMAND ${here}/standalone_build_check.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
add_test(NAME test_libraries_named_when_missing
         COMMAND ${here}/test_libraries_check.sh ${PROJECT_SOURCE_DIR})
add_test(NAME source_package_builds_and_runs_examples
         COMMAND ${here}/source_package_check.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
# The C and C++ examples built against the installed library, both ways, on every example
# (not from a sanitize build, whose library only a sanitized program can link).
if(NOT PRINCIPAL03_SANITIZE)
  add_test(NAME library_examples_against_the_installed_library
           COMMAND ${here}/library_examples_check.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
endif()
# The packages from a git archive unpacked under umask 002 (in the normal build only: it
# builds the whole tree once more).
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT PRINCIPAL03_SANITIZE)
  add_test(NAME debian_packages_from_git_archive
           COMMAND ${here}/git_archive_package_check.sh ${PROJECT_SOURCE_DIR})
endif()
