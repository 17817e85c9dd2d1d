target_link_libraries(${name} PRIVATE qmtlink vq_emb)
