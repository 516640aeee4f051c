target_link_libraries(${name} PRIVATE tavrel_units tavrel_world_testing)
target_link_libraries(${name} PRIVATE tavrel_shell_testing)
