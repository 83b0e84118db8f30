# The idle benchmark drives the programs as the kernel does, through the
# tests' kernel peer.
if(TARGET idle_bench)
    target_link_libraries(idle_bench PRIVATE qxpeer)
endif()
