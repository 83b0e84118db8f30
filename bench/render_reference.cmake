# The reference program of the render bench (plain GL, no project code).
add_executable(render_reference ${CMAKE_CURRENT_SOURCE_DIR}/render_reference.cpp)
target_link_libraries(render_reference PRIVATE GLUT::GLUT OpenGL::GLU OpenGL::GL)
if(TARGET render_bench)
    add_dependencies(render_bench render_reference)
    target_compile_definitions(render_bench PRIVATE
        QX_RENDER_REFERENCE="$<TARGET_FILE:render_reference>")
endif()
