# A layer of the program: a static library (or, with headers only, an interface library)
# whose headers are reachable through a folder of its own in the build tree, which holds
# links to exactly those headers under their source paths. A unit sees the headers of its
# own layer and of the layers it links, and no others: an include that points up a layer
# fails to build.
#
# Each layer's folders are those of its files; the include check (tools/include_check.py)
# reads them, with the layers it links, from layers.txt in the build tree.
function(add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "HEADERS;SOURCES;LINKS")
  set(folders)
  foreach(file IN LISTS layer_HEADERS layer_SOURCES)
    get_filename_component(folder ${file} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(links)
  foreach(link IN LISTS layer_LINKS)
    if(NOT link MATCHES "::")  # a library of the system, not a layer
      list(APPEND links ${link})
    endif()
  endforeach()
  string(REPLACE ";" "," folders_text "${folders}")
  string(REPLACE ";" "," links_text "${links}")
  set_property(GLOBAL APPEND PROPERTY PRINCIPAL03_LAYERS "${name} ${folders_text} ${links_text}")
  set(headers_dir ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${headers_dir})
  foreach(header IN LISTS layer_HEADERS)
    get_filename_component(folder ${headers_dir}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${headers_dir}/${header} SYMBOLIC)
  endforeach()
  if(layer_SOURCES)
    add_library(${name} STATIC ${layer_SOURCES})
    target_include_directories(${name} PUBLIC ${headers_dir})
    target_link_libraries(${name} PUBLIC ${layer_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${headers_dir})
    target_link_libraries(${name} INTERFACE ${layer_LINKS})
  endif()
endfunction()

# Writes the layers, one a line ("name folder,folder link,link"), for the include check.
function(write_layer_table path)
  get_property(layers GLOBAL PROPERTY PRINCIPAL03_LAYERS)
  string(REPLACE ";" "\n" text "${layers}")
  file(WRITE ${path} "${text}\n")
endfunction()
