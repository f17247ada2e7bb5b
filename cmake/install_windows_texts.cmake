# Runs at install time for the Windows folder: README.txt, MANUAL.txt and LICENSE.txt, each
# with CR LF line ends. README.txt is the Windows users' own (doc/windows/README.txt: the
# double-click, Notepad, the reports, the console). The manual page is set by groff as plain
# UTF-8 text (no overstriking, no escape sequences, no hyphenation) with the register
# windows at 1, which gives the Windows way where the page names POSIX tools, and its
# placeholders filled for the unpacked folder, where the program and the examples sit side
# by side.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${root}")

function(write_crlf_text text destination)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  message(STATUS "Installing: ${root}/${destination}")
  file(WRITE "${root}/${destination}" "${text}")
endfunction()

file(READ "${source_dir}/doc/windows/README.txt" readme)
write_crlf_text("${readme}" README.txt)
file(READ "${source_dir}/LICENSE" licence)
write_crlf_text("${licence}" LICENSE.txt)

if(NOT groff)
  message(FATAL_ERROR "groff is needed to set the manual as text for the Windows folder: "
                      "install the Debian package groff-base")
endif()
set(CMAKE_INSTALL_FULL_BINDIR .)
set(CMAKE_INSTALL_FULL_DOCDIR .)
configure_file("${source_dir}/doc/principal03.1" "${root}/principal03.1" @ONLY)
execute_process(COMMAND "${groff}" -t -man -Tutf8 -P-cbou -rHY=0 -rwindows=1
                        "${root}/principal03.1"
                OUTPUT_VARIABLE manual RESULT_VARIABLE failed)
file(REMOVE "${root}/principal03.1")
if(failed OR manual STREQUAL "")
  message(FATAL_ERROR "groff could not set the manual page as text")
endif()
write_crlf_text("${manual}" MANUAL.txt)
