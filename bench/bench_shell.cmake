target_link_libraries(${name} PRIVATE tavrel_shell)
target_link_libraries(${name} PRIVATE z3k_testing)
