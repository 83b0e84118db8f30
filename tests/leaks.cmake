# Under the sanitizers: the program with two leaks planted on purpose, one
# at its start and one on the way into every request's handler (compiled in
# by QX_PLANTED_LEAKS, which no other build defines), for the test that shows
# the leak check reports them with the suppressions the tests use.
if(QX_SANITIZE AND TARGET leak_check_test)
    # main.cpp and dispatch.cpp compiled again with the plants; the library's
    # own dispatch object is then not linked in.
    add_executable(quorvex_planted_leaks ${CMAKE_SOURCE_DIR}/link/main.cpp
                   ${CMAKE_SOURCE_DIR}/link/dispatch.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/keep_libraries.cpp)
    target_compile_definitions(quorvex_planted_leaks PRIVATE QX_PLANTED_LEAKS)
    target_link_libraries(quorvex_planted_leaks PRIVATE qxcore)
    target_compile_definitions(leak_check_test PRIVATE
        QX_PLANTED_LEAKS_PROGRAM="$<TARGET_FILE:quorvex_planted_leaks>"
        QX_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp")
    add_dependencies(leak_check_test quorvex_planted_leaks)
endif()
