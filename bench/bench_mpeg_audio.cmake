# libmpg123 is the peer of the MPEG audio decoder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(${name} PRIVATE PkgConfig::MPG123)
