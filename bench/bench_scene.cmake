find_package(PkgConfig REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(bench_scene PRIVATE d3d9_renderer platform_d3d9 platform_crt PkgConfig::EPOXY)
