target_link_libraries(${name} PRIVATE menu platform_win32)
