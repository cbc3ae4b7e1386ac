# Headers are included under the name of the library they come from ("framework/Thread.h",
# "daemon/core/Zentar.h"), and a target sees only the headers of what it links. Each target has
# an include root of its own in the build tree holding one link, named after the library, to the
# library's folder; the sources stay where the layout puts them.
#
#   zentar_headers(<target> <prefix> [FOLDER <dir>] [ONLY <header>...])
#
# FOLDER defaults to the current source folder; a target may take the headers of several folders,
# one call each. With ONLY, users of <target> see just those
# headers; the target itself, and whatever links <target>_internals (its tests), sees the folder.
function(zentar_headers target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FOLDER" "ONLY")
  if(NOT arg_FOLDER)
    set(arg_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()

  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # What an earlier configuration linked under this name (a header since taken off ONLY).
  file(REMOVE_RECURSE ${root}/${prefix})
  if(arg_ONLY)
    foreach(header IN LISTS arg_ONLY)
      _zentar_link(${arg_FOLDER}/${header} ${root}/${prefix}/${header})
    endforeach()
    set(internals ${CMAKE_BINARY_DIR}/include/${target}_internals)
    file(REMOVE_RECURSE ${internals}/${prefix})
    _zentar_link(${arg_FOLDER} ${internals}/${prefix})
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${internals})
    target_link_libraries(${target} PRIVATE ${target}_internals)
  else()
    _zentar_link(${arg_FOLDER} ${root}/${prefix})
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The headers of other targets without linking them, where a link would close a circle: the
# simulator's models share the register layouts of the platform layers that use the models.
function(zentar_headers_of target scope)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} ${scope}
      $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

function(_zentar_link original link)
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()
