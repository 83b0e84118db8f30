# The link benchmark launches the real program over a link.
if(TARGET link_bench)
    target_compile_definitions(link_bench PRIVATE QX_PROGRAM="$<TARGET_FILE:quorvex>")
    add_dependencies(link_bench quorvex)
endif()
