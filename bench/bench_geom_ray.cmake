# Bullet's bounding-volume tree of triangles is the peer of the exact ray test.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
target_link_libraries(${name} PRIVATE PkgConfig::BULLET)
