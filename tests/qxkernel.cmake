# The kernel peer: a library the tests link, the qxkernel command, and
# qxmlecho, a small program on our MathLink layer that the layer's tests
# drive like the real program.
add_library(qxpeer STATIC ${CMAKE_CURRENT_SOURCE_DIR}/qxpeer.cpp)
target_link_libraries(qxpeer PUBLIC qx_mathlink)

add_executable(qxkernel ${CMAKE_CURRENT_SOURCE_DIR}/qxkernel.cpp)
target_link_libraries(qxkernel PRIVATE qxpeer)

add_executable(qxmlecho ${CMAKE_CURRENT_SOURCE_DIR}/qxmlecho.cpp)
target_link_libraries(qxmlecho PRIVATE qx_mathlink)

# Every test program may drive a peer.
foreach(source ${QX_TEST_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    target_link_libraries(${name} PRIVATE qxpeer)
    target_compile_definitions(${name} PRIVATE
        QX_KERNEL="$<TARGET_FILE:qxkernel>"
        QX_MLECHO="$<TARGET_FILE:qxmlecho>")
    add_dependencies(${name} qxkernel qxmlecho)
endforeach()
