target_link_libraries(${name} PRIVATE tavrel_buildings tavrel_world_testing)
