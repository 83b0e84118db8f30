# Real readers that check the writers' files, when their packages are there:
# Coin (libcoin-dev) reads the VRML worlds.
find_package(Coin CONFIG QUIET)
if(Coin_FOUND AND TARGET writers_vrml_test)
    add_executable(writers_vrml_check ${CMAKE_CURRENT_SOURCE_DIR}/writers_vrml_check.cpp)
    target_link_libraries(writers_vrml_check PRIVATE Coin::Coin)
    add_dependencies(writers_vrml_test writers_vrml_check)
    target_compile_definitions(writers_vrml_test PRIVATE
        QX_VRML_CHECK="$<TARGET_FILE:writers_vrml_check>")
endif()
