# The dialogs' window test reads the program's main window back through Xlib.
find_package(X11 REQUIRED)
if(TARGET dialogs_gui_test)
    target_link_libraries(dialogs_gui_test PRIVATE X11::X11)
endif()
