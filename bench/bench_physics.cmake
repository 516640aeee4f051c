# The same scene built directly in Bullet runs beside the layer's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
target_link_libraries(${name} PRIVATE platform_physics PkgConfig::BULLET)
