find_library(SQUISH_LIBRARY squish REQUIRED)
target_link_libraries(${name} PRIVATE ${SQUISH_LIBRARY})
