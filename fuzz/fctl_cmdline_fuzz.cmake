target_link_libraries(${name} PRIVATE fctl_core)
