target_link_libraries(${name} PRIVATE zdp_engine winzel dnssd_script)
