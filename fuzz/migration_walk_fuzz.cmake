# The walk runs against the stand-in registry library, linked directly rather than loaded.
target_link_libraries(${name} PRIVATE vqmig vqPortableRegistry)
