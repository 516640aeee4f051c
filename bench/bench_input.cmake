target_link_libraries(${name} PRIVATE input platform_dinput)
