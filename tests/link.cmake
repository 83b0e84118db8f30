# The link's window test reads the program's window back through Xlib.
find_package(X11 REQUIRED)
if(TARGET link_window_test)
    target_link_libraries(link_window_test PRIVATE X11::X11)
endif()
