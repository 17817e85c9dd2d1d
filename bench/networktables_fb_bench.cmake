# The NetworkTables binding benchmarks load both builds of the binding against the ntcoreffi and
# run-time stand-ins.
target_link_libraries(${name} PRIVATE fbrt ntcoreffi fbglue_handles ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE
  NTFB_LIBRARY_X86="$<TARGET_FILE:QMT_NetworkTablesFB>"
  NTFB_LIBRARY_CONTROLLER="$<TARGET_FILE:libQMT_NetworkTablesFB>")
add_dependencies(${name} QMT_NetworkTablesFB libQMT_NetworkTablesFB)
