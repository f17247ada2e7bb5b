# Runs at install time: fills the installed paths into the manual pages, then writes them
# and the changelog compressed the way Debian wants them (gzip -9n: no name, no time stamp).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(dir BINDIR MANDIR DOCDIR DATADIR)
  set(CMAKE_INSTALL_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}")
endforeach()

# Makes the folder and any missing parent 0755, whatever the umask (a package's folders
# must be).
function(make_public_directory path)
  if(EXISTS "${path}")
    return()
  endif()
  get_filename_component(parent "${path}" DIRECTORY)
  make_public_directory("${parent}")
  file(MAKE_DIRECTORY "${path}")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

function(install_compressed source destination)
  get_filename_component(name "${source}" NAME)
  # 0644 whatever the source's mode (a tree unpacked under another umask).
  configure_file("${source}" "${destination}/${name}" @ONLY NO_SOURCE_PERMISSIONS)
  message(STATUS "Installing: ${destination}/${name}.gz")
  execute_process(COMMAND gzip -9nf "${destination}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${name}")
  endif()
endfunction()

if(pages)
  make_public_directory("${root}/${CMAKE_INSTALL_MANDIR}/man1")
endif()
foreach(page IN LISTS pages)
  install_compressed("${source_dir}/doc/${page}" "${root}/${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
# Every package of the build carries the changelog in its own documentation folder.
foreach(package IN LISTS doc_packages)
  make_public_directory("${root}/${CMAKE_INSTALL_DATADIR}/doc/${package}")
  install_compressed("${source_dir}/doc/changelog" "${root}/${CMAKE_INSTALL_DATADIR}/doc/${package}")
endforeach()
