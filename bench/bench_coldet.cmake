# Bullet's bounding-volume tree of triangles is the peer of the library's ray test.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
target_link_libraries(${name} PRIVATE platform_coldet tavrel_world PkgConfig::BULLET)
