# The discovery benchmark runs the real module inside the private DNS-SD world of its tests.
target_link_libraries(${name} PRIVATE fbrt fbglue_handles discovery_testsupport ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE ZDP_MODULE="$<TARGET_FILE:wrenlet_discovery>")
add_dependencies(${name} wrenlet_discovery)
