find_package(ZLIB REQUIRED)
target_link_libraries(${name} PRIVATE qmtdecoders ZLIB::ZLIB)
