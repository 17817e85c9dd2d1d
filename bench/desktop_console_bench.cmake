# The built library, loaded with dlopen.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${name} PRIVATE winapi qmtdecoders ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE QMT_DESKTOP_MODULE="$<TARGET_FILE:QMT_NetworkCommunication>")
add_dependencies(${name} QMT_NetworkCommunication)
