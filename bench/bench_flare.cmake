# The flare painter is defined by the level library.
target_link_libraries(${name} PRIVATE level)
