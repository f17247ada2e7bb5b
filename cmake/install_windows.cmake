# Installation on Windows, and the ZIP that CPack makes of it: one folder holding the
# programs, the Windows users' README and the manual as text with CR LF line ends (what
# Notepad and the console's `type` show as lines), the licence and the examples, whose
# files keep their bytes (they are the expected results of a run).
install(TARGETS principal03 RUNTIME DESTINATION .)
# The batch program is another target of this tree; it goes into the ZIP once it exists,
# wherever in the tree it is defined (the check runs when the top folder has been read).
function(principal03_install_batch_program)
  if(TARGET principal03-batch)
    install(TARGETS principal03-batch RUNTIME DESTINATION .)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL principal03_install_batch_program)

# The manual is the POSIX manual page, set as text by groff at install time; the paths it
# names are those of the unpacked folder.
find_program(PRINCIPAL03_GROFF groff)
install(CODE "set(source_dir \"${PROJECT_SOURCE_DIR}\")
  set(groff \"${PRINCIPAL03_GROFF}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})")
install(SCRIPT cmake/install_windows_texts.cmake)
install(DIRECTORY examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
