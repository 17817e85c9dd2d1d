target_link_libraries(${name} PRIVATE netcommrpchandler)
# Both RPC targets read the same message framing, so they share one dictionary.
set(fuzz_dict ${CMAKE_CURRENT_SOURCE_DIR}/netcommrpc.dict)
