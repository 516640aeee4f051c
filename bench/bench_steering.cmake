target_link_libraries(${name} PRIVATE tavrel_steering tavrel_world_testing)
