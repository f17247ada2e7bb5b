# Installation on a POSIX system: the program (stripped), its command interpreter and
# picture tools, the manual pages and changelog (compressed, their paths filled in at
# install time so that they name the prefix actually installed to), the licence and the
# examples. CPack builds the Debian package from the same rules.
# The packages' names: the programs, the shared library (named for its soname) and its
# development files.
set(PRINCIPAL03_PACKAGE_programs principal03)
set(PRINCIPAL03_PACKAGE_library libprincipal03-${PROJECT_VERSION_MAJOR})
set(PRINCIPAL03_PACKAGE_development libprincipal03-dev)
set(PRINCIPAL03_PACKAGE_python python3-principal03)
set(manual_pages principal03.1 principal03-batch.1 principal03-cmd.1 principal03-plot.1 principal03-map.1
                 principal03-web.1 principal03-verify.1 principal03-diff.1)
foreach(page IN LISTS manual_pages)
  configure_file(doc/${page} doc/${page} @ONLY NO_SOURCE_PERMISSIONS)  # for `man -l`, the check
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
# The programs' package: the programs, the manual pages, the changelog, the licence and
# the examples; the library's two packages each carry the copyright and changelog too.
set(package_components programs library development)
if(TARGET principal03_shared)
  list(APPEND package_components python)
endif()
foreach(component IN LISTS package_components)
  set(package ${PRINCIPAL03_PACKAGE_${component}})
  install(CODE "set(pages \"$<$<STREQUAL:${component},programs>:${manual_pages}>\")
    set(doc_packages ${package})
    set(source_dir \"${PROJECT_SOURCE_DIR}\")
    set(PROJECT_VERSION ${PROJECT_VERSION})
    set(CMAKE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
    set(CMAKE_INSTALL_MANDIR ${CMAKE_INSTALL_MANDIR})
    set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
    set(CMAKE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR})" COMPONENT ${component})
  install(SCRIPT cmake/install_compressed_docs.cmake COMPONENT ${component})
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${component})
endforeach()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
# One Debian package a component: the programs, the shared library, its development files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${package_components})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${PRINCIPAL03_PACKAGE_programs})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${PRINCIPAL03_PACKAGE_library})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${PRINCIPAL03_PACKAGE_development})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "libprincipal03 runs the solver of principal03 as a function: six values in,\nthe exact bytes of its result file and how the run ended out, with the\nrepeat and verdict of its last lines. This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "libprincipal03 runs the solver of principal03 as a function, a C library.\nThis package holds its C header, the static library, the link to the\nshared library, the CMake package (find_package(principal03)) and the\npkg-config file.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack writes maintainer scripts that run ldconfig for a package with a shared library in
# the loader's folders, which lintian names as the older way beside dpkg's trigger: the
# library's package declares the trigger too, and says why the scripts stay.
file(WRITE ${PROJECT_BINARY_DIR}/debian-library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-library/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(WRITE ${PROJECT_BINARY_DIR}/debian-library/${PRINCIPAL03_PACKAGE_library}
     "# CPack's generated postinst and postrm run ldconfig; the ldconfig trigger is declared too.\n"
     "${PRINCIPAL03_PACKAGE_library}: maintscript-calls-ldconfig [postinst]\n"
     "${PRINCIPAL03_PACKAGE_library}: maintscript-calls-ldconfig [postrm]\n")
install(FILES ${PROJECT_BINARY_DIR}/debian-library/${PRINCIPAL03_PACKAGE_library}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT library)
# lintian takes every PIE file for a shared library, and one that names no library for a
# mistake: a static PIE program (src/program/CMakeLists.txt) names none by design.
get_property(static_pie_program GLOBAL PROPERTY PRINCIPAL03_STATIC_PIE_PROGRAM)
if(static_pie_program)
  file(WRITE ${PROJECT_BINARY_DIR}/debian-programs/${PRINCIPAL03_PACKAGE_programs}
       "# principal03 is a static PIE: the C library is linked in, so it names no library.\n"
       "${PRINCIPAL03_PACKAGE_programs}: shared-library-lacks-prerequisites [usr/bin/principal03]\n")
  install(FILES ${PROJECT_BINARY_DIR}/debian-programs/${PRINCIPAL03_PACKAGE_programs}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT programs)
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${PRINCIPAL03_PACKAGE_library} (= ${PROJECT_VERSION})")
# The picture tools compute through the Python package, and so through the library.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
    "python3, ${PRINCIPAL03_PACKAGE_library} (= ${PROJECT_VERSION}), ${PRINCIPAL03_PACKAGE_python} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3, python3-numpy, ${PRINCIPAL03_PACKAGE_library} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS python3-matplotlib)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS sensible-utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "Reads six values from dados.txt, runs a fixed number of Newton iterations\nwith a finite-difference Jacobian and writes the iterates to saida.txt.\nShips a small command interpreter, principal03-cmd, that opens both files\nin the user's editor, principal03-batch, which runs many cases in one\nprocess, two picture tools (principal03-plot draws one run,\nprincipal03-map the outcome over a grid of starting points),\nprincipal03-verify and principal03-diff, which check stored results\nagainst today's runs, and principal03-web, which serves the program as a\npage for a browser on this machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Installs into a staging DESTDIR with the package's own prefix, so that the install-time
# paths in the manual pages are those of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
