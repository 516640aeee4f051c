target_link_libraries(${name} PRIVATE tavrel_game)
