target_link_libraries(${name} PRIVATE tavrel_units tavrel_shell_testing tavrel_world_testing)
