target_link_libraries(${name} PRIVATE ph_host)
