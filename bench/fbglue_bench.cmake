# The glue benchmarks load the probe libraries that fbglue/CMakeLists.txt builds and run against the
# run-time stand-in.
target_link_libraries(${name} PRIVATE fbrt fbglue_handles ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE
  FBGLUE_PROBE_SLOTTED="$<TARGET_FILE:fbglue_probe_slotted>"
  FBGLUE_PROBE_SHARED_HOOK="$<TARGET_FILE:fbglue_probe_shared_hook>"
  FBGLUE_PROBE_CONTROLLER="$<TARGET_FILE:fbglue_probe_controller>")
add_dependencies(${name} fbglue_probe_slotted fbglue_probe_shared_hook fbglue_probe_controller)
