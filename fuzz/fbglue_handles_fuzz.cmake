target_link_libraries(${name} PRIVATE fbrt fbglue_handles)
