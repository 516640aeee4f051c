target_link_libraries(${name} PRIVATE tavrel_aircraft tavrel_shell_testing tavrel_world_testing)
