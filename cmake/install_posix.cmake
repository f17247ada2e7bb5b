# Installation on a POSIX system: the program (stripped), its command interpreter and
# picture tools, the manual pages and changelog (compressed, their paths filled in at
# install time so that they name the prefix actually installed to), the licence and the
# examples. CPack builds the Debian package from the same rules.
set(manual_pages principal03.1 principal03-batch.1 principal03-cmd.1 principal03-plot.1 principal03-map.1
                 principal03-web.1 principal03-verify.1 principal03-diff.1)
foreach(page IN LISTS manual_pages)
  configure_file(doc/${page} doc/${page} @ONLY)  # for `man -l` and the page check
endforeach()

set(installed_programs principal03)
if(TARGET principal03-batch)  # not in the WebAssembly build
  list(APPEND installed_programs principal03-batch)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program IN LISTS installed_programs)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\")")
endforeach()
install(PROGRAMS tools/principal03-cmd tools/principal03-plot tools/principal03-map
                 tools/principal03-verify tools/principal03-diff
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tools/principal03_results.py DESTINATION ${CMAKE_INSTALL_DATADIR}/principal03)
# The page's server, with the version filled in, and the page from the WebAssembly build
# (preset wasm) where it has been built.
configure_file(tools/principal03-web tools/principal03-web @ONLY)
configure_file(tools/principal03_results.py tools/principal03_results.py COPYONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/tools/principal03-web DESTINATION ${CMAKE_INSTALL_BINDIR})
set(PRINCIPAL03_WEB_PAGE ${CMAKE_SOURCE_DIR}/build-wasm/web/page
    CACHE PATH "The built page (build-wasm/web/page) that the package installs")
if(NOT EMSCRIPTEN)
  if(EXISTS ${PRINCIPAL03_WEB_PAGE}/index.html)
    install(DIRECTORY ${PRINCIPAL03_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/principal03/web)
  else()
    message(STATUS "No built page in ${PRINCIPAL03_WEB_PAGE}: the package goes without it "
                   "(cmake --preset wasm && cmake --build --preset wasm)")
  endif()
endif()
install(CODE "set(pages \"${manual_pages}\")
  set(source_dir \"${PROJECT_SOURCE_DIR}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(CMAKE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(CMAKE_INSTALL_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR})")
install(SCRIPT cmake/install_compressed_docs.cmake)
install(FILES LICENSE doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads six values from dados.txt, runs a fixed number of Newton iterations\nwith a finite-difference Jacobian and writes the iterates to saida.txt.\nShips a small command interpreter, principal03-cmd, that opens both files\nin the user's editor, principal03-batch, which runs many cases in one\nprocess, two picture tools (principal03-plot draws one run,\nprincipal03-map the outcome over a grid of starting points),\nprincipal03-verify and principal03-diff, which check stored results\nagainst today's runs, and principal03-web, which serves the program as a\npage for a browser on this machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The picture tools are Python scripts that draw with matplotlib: installed with the
# package unless the user declines recommended packages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-matplotlib)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sensible-utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Installs into a staging DESTDIR with the package's own prefix, so that the install-time
# paths in the manual pages are those of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
