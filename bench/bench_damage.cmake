target_link_libraries(${name} PRIVATE tavrel_world tavrel_world_testing)
