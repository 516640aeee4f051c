# z_add_library(<target> [SUBFOLDERS <folders>...] [PUBLIC <libraries>...] [PRIVATE <libraries>...])
#
# The library of the calling folder: its *.cpp, built against only what it links. Its headers are reached as
# "<folder>/<name>.h" (the folder's path without its top folder: "core", "z3k/import", "crt") through an include root
# of its own under the build folder that links to this folder's headers alone, never to a sub-folder's. A library
# sees its own root and those of the libraries it links, so an include of a library above it fails to build. A new
# library lists what it builds on:
#   z_add_library(z3k_script PUBLIC z3k core)
# SUBFOLDERS names sub-folders whose sources and headers belong to the same library ("audio/mpeg/...").
function(z_add_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SUBFOLDERS;PUBLIC;PRIVATE")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(FIND ${folder} "/" slash)
  math(EXPR slash "${slash} + 1")
  string(SUBSTRING ${folder} ${slash} -1 folder)

  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  set(sources)
  foreach(sub "" ${arg_SUBFOLDERS})
    set(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
    set(include_dir ${root}/${folder}/${sub})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${source_dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${source_dir}/*.h)
    list(APPEND sources ${sub_sources})
    file(MAKE_DIRECTORY ${include_dir})
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${include_dir}/${name} SYMBOLIC)
    endforeach()
  endforeach()

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()
