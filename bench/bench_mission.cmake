target_link_libraries(${name} PRIVATE tavrel_mission tavrel_shell_testing)
