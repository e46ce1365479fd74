# The layers of the program, each a static library built from every .cpp of
# its folder:  base < picture < jpeg < core < cli, ui < app.
#
# A layer's sources include each other and the layers below it as
# "<layer>/File.h". Each layer library publishes one include folder of its own
# in the build tree that holds only a link named after the layer to its source
# folder, so "core/File.h" resolves for core and for what links core, and
# nowhere else: a layer that includes one above or beside it fails to build.
# tests/layering checks the same rule over every file, Qt included.

function(kastelmo_publish_layer target layer)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kastelmo_layer(<layer> [LINKS <library>...]): the library kastelmo_<layer>
# from <layer>/*.cpp, linking the libraries named (the layers below it, and
# outside libraries).
function(kastelmo_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(kastelmo_${layer} STATIC ${sources})
  target_link_libraries(kastelmo_${layer} PUBLIC ${arg_LINKS})
  kastelmo_publish_layer(kastelmo_${layer} ${layer})
endfunction()
