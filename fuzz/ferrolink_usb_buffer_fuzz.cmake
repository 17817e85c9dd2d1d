target_link_libraries(${name} PRIVATE ferrolink_usb_codec)
