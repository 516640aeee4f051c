# Bullet's dynamic tree broadphase is the peer of the octree's box query.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
target_link_libraries(${name} PRIVATE tavrel_world PkgConfig::BULLET)
