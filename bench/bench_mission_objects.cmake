target_link_libraries(${name} PRIVATE tavrel_mission tavrel_shell_testing)
target_compile_definitions(${name} PRIVATE BENCH_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
