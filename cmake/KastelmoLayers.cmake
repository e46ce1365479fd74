# The layers of the program, each a static library built from the sources its
# folder's CMakeLists.txt lists:  base < picture < jpeg < core < cli, ui < app.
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

# kastelmo_check_sources(<layer> <source>...): a layer is the sources its list
# names, never whatever lies in its folder; a .cpp in the folder that the list
# leaves out stops the configuration, so that it neither joins the layer
# unseen nor lies there forgotten. (The folder is looked at again at each
# build, so a new file is caught then.)
function(kastelmo_check_sources layer)
  file(GLOB present CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM present ${ARGN})
  if(present)
    list(JOIN present ", " unlisted)
    message(FATAL_ERROR "${layer}/ holds ${unlisted}, which ${layer}/CMakeLists.txt does not list: "
                        "add it to the layer's sources, or move it out of the folder")
  endif()
endfunction()

# kastelmo_layer(<layer> SOURCES <source>... [LINKS <library>...]): the
# library kastelmo_<layer> from the sources listed (in <layer>/), linking the
# libraries named (the layers below it, and outside libraries).
function(kastelmo_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
  kastelmo_check_sources(${layer} ${arg_SOURCES})
  add_library(kastelmo_${layer} STATIC ${arg_SOURCES})
  target_link_libraries(kastelmo_${layer} PUBLIC ${arg_LINKS})
  kastelmo_publish_layer(kastelmo_${layer} ${layer})
endfunction()
