# Runs at install time: fills the installed paths into the manual pages, then writes them
# and the changelog compressed the way Debian wants them (gzip -9n: no name, no time stamp).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(dir BINDIR MANDIR DOCDIR DATADIR)
  set(CMAKE_INSTALL_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}")
endforeach()
file(MAKE_DIRECTORY "${root}/${CMAKE_INSTALL_MANDIR}/man1" "${root}/${CMAKE_INSTALL_DOCDIR}")

function(install_compressed source destination)
  get_filename_component(name "${source}" NAME)
  configure_file("${source}" "${destination}/${name}" @ONLY)
  message(STATUS "Installing: ${destination}/${name}.gz")
  execute_process(COMMAND gzip -9nf "${destination}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${name}")
  endif()
endfunction()

foreach(page IN LISTS pages)
  install_compressed("${source_dir}/doc/${page}" "${root}/${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
install_compressed("${source_dir}/doc/changelog" "${root}/${CMAKE_INSTALL_DOCDIR}")
