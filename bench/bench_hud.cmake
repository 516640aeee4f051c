target_link_libraries(${name} PRIVATE tavrel_hud tavrel_shell_testing tavrel_world_testing)
