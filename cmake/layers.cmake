# A layer of the program: a static library (or, with headers only, an interface library)
# whose headers are reachable through a folder of its own in the build tree, which holds
# links to exactly those headers under their source paths. A unit sees the headers of its
# own layer and of the layers it links, and no others: an include that points up a layer
# fails to build.
function(add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "HEADERS;SOURCES;LINKS")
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
