# The window tests read the program's windows back through Xlib (tests/gui_fixture.h).
find_package(X11 REQUIRED)
foreach(test viewer_gui_test dialogs_gui_test dialogs_axes_lights_gui_test)
    if(TARGET ${test})
        target_link_libraries(${test} PRIVATE X11::X11)
    endif()
endforeach()
