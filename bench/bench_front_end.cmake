target_link_libraries(${name} PRIVATE tavrel_shell)
add_dependencies(${name} tavrel quillmesh)
target_compile_definitions(${name} PRIVATE TAVREL_PROGRAM="$<TARGET_FILE:tavrel>"
                           QUILLMESH_PROGRAM="$<TARGET_FILE:quillmesh>" FRONT_END_DIR="${PROJECT_SOURCE_DIR}/examples/game")
