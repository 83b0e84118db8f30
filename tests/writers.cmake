# Real readers that check the writers' files, when their packages are there:
# Coin (libcoin-dev) reads the VRML worlds.
find_package(Coin CONFIG QUIET)
if(Coin_FOUND)
    add_executable(writers_vrml_check ${CMAKE_CURRENT_SOURCE_DIR}/writers_vrml_check.cpp)
    target_link_libraries(writers_vrml_check PRIVATE Coin::Coin)
    foreach(test writers_vrml_test writers_samples_test)
        if(TARGET ${test})
            add_dependencies(${test} writers_vrml_check)
            target_compile_definitions(${test} PRIVATE
                QX_VRML_CHECK="$<TARGET_FILE:writers_vrml_check>")
        endif()
    endforeach()
endif()
