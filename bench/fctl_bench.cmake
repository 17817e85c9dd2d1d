# fctl against the simulated adapter driver and sysfs tree.
target_link_libraries(${name} PRIVATE fctl_testsupport)
