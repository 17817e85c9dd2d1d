# The probe build of the physics library loaded as the environment loads it, served by the run-time
# stand-in, against the same work done without sensors or with ODE directly.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
target_link_libraries(${name} PRIVATE fbrt winapi PkgConfig::ODE ${CMAKE_DL_LIBS})
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(${name} PRIVATE FBODE_PROBE_MODULE="$<TARGET_FILE:fbode_probe>")
add_dependencies(${name} fbode_probe)
