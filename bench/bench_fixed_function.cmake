find_package(PkgConfig REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(bench_fixed_function PRIVATE platform_d3d9 PkgConfig::EPOXY)
