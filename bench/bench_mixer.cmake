find_package(SDL2 REQUIRED)
target_link_libraries(${name} PRIVATE platform_audio SDL2::SDL2)
