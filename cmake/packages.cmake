# The installation rules of the platform and the packages CPack makes from them: the
# Debian package from the POSIX build (cmake/install_posix.cmake), the ZIP from the Windows
# build (cmake/install_windows.cmake), and from either the source tarball
# (`cpack --config CPackSourceConfig.cmake`), which builds with -DBUILD_TESTING=OFF.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME principal03)
set(CPACK_PACKAGE_VENDOR "principal03 project")
set(CPACK_PACKAGE_CONTACT "principal03 maintainers <principal03@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Newton's method for a system of two nonlinear equations")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/install_windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/install_posix.cmake)
endif()

# The source tarball: the tree as it is, less version control, build trees and editor
# files. The patterns are regular expressions matched against whole paths (the build trees
# anchored at the top of the source tree), written with [.] rather than backslashes, which
# would need escaping once more in the CPack configuration file.
string(REGEX REPLACE "([.+*?()|$])" "[\\1]" source_dir_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
    "/[.]git$" "/[.]git/" "/[.]gitignore$" "^${source_dir_pattern}/build[^/]*$"
    "^${source_dir_pattern}/build[^/]*/" "^${source_dir_pattern}/out/" "/__pycache__/"
    "[.]swp$" "/node_modules/")
include(CPack)
