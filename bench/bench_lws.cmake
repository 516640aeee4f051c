# assimp's LightWave scene reader is the peer of the importer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
target_link_libraries(${name} PRIVATE z3k_import PkgConfig::ASSIMP)
