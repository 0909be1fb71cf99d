# Each directory under src/ is a layer: its libraries' headers are included as "dir/name.h", and a
# target finds only the headers of its own directory and of the libraries it links. Every
# directory gets an include root of its own in the build tree that holds nothing but a link to
# that directory, so an include of a layer that was not declared is simply not found.

# Gives `target` (declared in the current directory) the include root of that directory; every
# target that links it sees the directory's headers too.
function(chitalka_layer target)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME name)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${where})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${name})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
