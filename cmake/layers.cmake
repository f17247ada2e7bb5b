# A layer of the program: a folder of src/ and a static library (or, with headers only, an
# interface library) that links only the layers below it. Its headers reach the compiler
# through a folder of its own in the build tree, which holds links to exactly those headers
# under their paths below src/ ("core/dados.h"): a unit sees the headers of its own layer
# and of the layers it links, and no others, so an include that points up a layer fails to
# build.
#
# Each layer's folder, with the layers it links, goes into layers.txt in the build tree,
# which the include check (tools/include_check.py) reads.
#
# Every layer and program is built with the project's warnings (principal03_warnings).
function(add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "HEADERS;SOURCES;LINKS")
  set(folder src/${name})
  set(links)
  foreach(link IN LISTS layer_LINKS)
    if(NOT link MATCHES "::")  # a library of the system, not a layer
      list(APPEND links ${link})
    endif()
  endforeach()
  string(REPLACE ";" "," links_text "${links}")
  set_property(GLOBAL APPEND PROPERTY PRINCIPAL03_LAYERS "${name} ${folder} ${links_text}")
  set(headers_dir ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${headers_dir})
  foreach(header IN LISTS layer_HEADERS)
    get_filename_component(subfolder ${headers_dir}/${name}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${subfolder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${headers_dir}/${name}/${header}
         SYMBOLIC)
  endforeach()
  if(layer_SOURCES)
    add_library(${name} STATIC ${layer_SOURCES})
    # Every layer goes into the shared library too.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC ${headers_dir})
    target_link_libraries(${name} PUBLIC ${layer_LINKS} PRIVATE principal03_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${headers_dir})
    target_link_libraries(${name} INTERFACE ${layer_LINKS})
  endif()
endfunction()

# A program of the project, at the top of the build tree: its warnings and the hardening of
# an installed program.
function(add_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE principal03_warnings principal03_hardening)
  # A Windows build runs on any machine by itself: the compiler's runtime is linked in.
  if(MINGW)
    target_link_options(${name} PRIVATE -static)
  endif()
endfunction()

# Writes the layers, one a line ("name folder link,link"), for the include check.
function(write_layer_table path)
  get_property(layers GLOBAL PROPERTY PRINCIPAL03_LAYERS)
  string(REPLACE ";" "\n" text "${layers}")
  file(WRITE ${path} "${text}\n")
endfunction()
