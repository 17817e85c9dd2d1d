# The physics library's array conversions, with the memory manager the target supplies itself.
target_sources(${name} PRIVATE $<TARGET_OBJECTS:fbode_arrays>)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
