# The reference program of the render and first-frame benches (plain GL, no
# project code).
add_executable(render_reference ${CMAKE_CURRENT_SOURCE_DIR}/render_reference.cpp)
target_link_libraries(render_reference PRIVATE GLUT::GLUT OpenGL::GLU OpenGL::GL)
if(TARGET render_bench)
    add_dependencies(render_bench render_reference)
    target_compile_definitions(render_bench PRIVATE
        QX_RENDER_REFERENCE="$<TARGET_FILE:render_reference>")
endif()

# The first-frame bench watches whole programs from outside through Xlib.
find_package(X11)
if(X11_FOUND)
    add_executable(first_frame ${CMAKE_CURRENT_SOURCE_DIR}/first_frame.cpp)
    target_include_directories(first_frame PRIVATE ${CMAKE_SOURCE_DIR} ${X11_INCLUDE_DIR})
    target_link_libraries(first_frame PRIVATE ${X11_LIBRARIES})
    add_dependencies(first_frame quorvex render_reference)
    target_compile_definitions(first_frame PRIVATE
        QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QX_QUORVEX="$<TARGET_FILE:quorvex>"
        QX_RENDER_REFERENCE="$<TARGET_FILE:render_reference>")
endif()

# The first-turn bench drives whole programs with the mouse (xdotool).
if(X11_FOUND)
    add_executable(first_turn ${CMAKE_CURRENT_SOURCE_DIR}/first_turn.cpp)
    target_include_directories(first_turn PRIVATE ${CMAKE_SOURCE_DIR} ${X11_INCLUDE_DIR})
    target_link_libraries(first_turn PRIVATE ${X11_LIBRARIES})
    add_dependencies(first_turn quorvex)
    target_compile_definitions(first_turn PRIVATE
        QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QX_QUORVEX="$<TARGET_FILE:quorvex>")
endif()
