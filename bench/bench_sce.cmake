target_link_libraries(bench_sce PRIVATE level)
