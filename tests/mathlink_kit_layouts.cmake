# How the build finds a MathLink developer kit (cmake/mathlink_kit.cmake):
# given its CompilerAdditions folder or an installation's folder in either
# layout, and which library, hence which interface, it takes. Run by ctest
# as a CMake script on folders laid out here (empty files stand for the
# kit's); included by tests/CMakeLists.txt, it only adds that test. The
# folders lie in a scratch folder under TMPDIR (else /tmp), removed however
# the script ends.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    add_test(NAME MathLinkKit.FoundInEachLayoutWithItsInterface
        COMMAND sh -c [[
            work=$(mktemp -d "${TMPDIR:-/tmp}/qx_kit_layouts_XXXXXX") || exit 1
            "$1" -DQX_SOURCE_DIR="$2" -DWORK="$work" -P "$3"
            status=$?
            rm -rf "$work"
            exit $status]] sh ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    return()
endif()

include(${QX_SOURCE_DIR}/cmake/mathlink_kit.cmake)
set(CMAKE_SIZEOF_VOID_P 8)  # script mode knows no compiler
set(failures 0)

# Lays out `files` (paths below WORK/case) and returns the case's folder.
function(lay_out case files out)
    file(REMOVE_RECURSE "${WORK}/${case}")
    foreach(f ${files})
        get_filename_component(dir "${WORK}/${case}/${f}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(TOUCH "${WORK}/${case}/${f}")
    endforeach()
    set(${out} "${WORK}/${case}" PARENT_SCOPE)
endfunction()

set(old AddOns/MathLink/DeveloperKit/Linux-x86-64/CompilerAdditions)
set(new SystemFiles/Links/MathLink/DeveloperKit/Linux-x86-64/CompilerAdditions)
# case | files laid out (comma-separated) | folder given, below the case |
# kit folder expected, below the case ("-": none) | library | interface
set(cases
    "folder-i4|mathlink.h,libML64i4.a,libML64i3.a|.|.|libML64i4.a|4"
    "folder-i3-shared|mathlink.h,libML64i3.so|.|.|libML64i3.so|3"
    "folder-i2|mathlink.h,libML.a|.|.|libML.a|2"
    "folder-i2-64|mathlink.h,libML64.a,libML.a|.|.|libML64.a|2"
    "folder-i2-shared|mathlink.h,libML64.so|.|.|libML64.so|2"
    "install-3-to-5|${old}/mathlink.h,${old}/libML.a|.|${old}|libML.a|2"
    "install-6-on|${new}/mathlink.h,${new}/libML64i4.so|.|${new}|libML64i4.so|4"
    "install-32-bit-only|AddOns/MathLink/DeveloperKit/Linux/CompilerAdditions/mathlink.h|.|-||"
    "no-header|libML64i4.a|.|-||"
    "no-library|mathlink.h,libfoo.a|.|.||")
foreach(row ${cases})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 case)
    list(GET row 1 files)
    list(GET row 2 given)
    list(GET row 3 want_kit)
    list(LENGTH row n)
    set(want_library "")
    set(want_interface "")
    if(n GREATER 4)
        list(GET row 4 want_library)
        list(GET row 5 want_interface)
    endif()
    string(REPLACE "," ";" files "${files}")
    lay_out(${case} "${files}" root)
    qx_mathlink_kit_folder("${root}/${given}" kit why)
    if(want_kit STREQUAL "-")
        if(kit OR why STREQUAL "")
            message(SEND_ERROR "${case}: took ${kit} as a kit, or gave no reason (${why})")
            math(EXPR failures "${failures} + 1")
        endif()
        continue()
    endif()
    get_filename_component(want "${root}/${want_kit}" ABSOLUTE)
    get_filename_component(got "${kit}" ABSOLUTE)
    if(NOT got STREQUAL want)
        message(SEND_ERROR "${case}: kit folder ${kit}, not ${want} (${why})")
        math(EXPR failures "${failures} + 1")
        continue()
    endif()
    qx_mathlink_kit_library("${kit}" library interface)
    get_filename_component(library_name "${library}" NAME)
    if(NOT library_name STREQUAL want_library OR NOT interface STREQUAL want_interface)
        message(SEND_ERROR "${case}: library '${library}' at interface '${interface}', not "
                           "'${want_library}' at '${want_interface}'")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures} layouts went wrong")
endif()
