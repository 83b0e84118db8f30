# The dialogs' window tests read the program's main window back through Xlib.
find_package(X11 REQUIRED)
foreach(test dialogs_gui_test dialogs_axes_lights_gui_test)
    if(TARGET ${test})
        target_link_libraries(${test} PRIVATE X11::X11)
    endif()
endforeach()
