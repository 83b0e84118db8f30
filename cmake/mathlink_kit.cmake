# Finding a MathLink developer kit: its CompilerAdditions folder (mathlink.h
# beside the library), given that folder itself or the folder of a
# Mathematica installation, and the interface its library is built for.
#
# Installations lay the kit out as
#   AddOns/MathLink/DeveloperKit/<system>/CompilerAdditions           (3 to 5)
#   SystemFiles/Links/MathLink/DeveloperKit/<system>/CompilerAdditions (6 on)
# with <system> Linux-x86-64 for 64-bit Linux (Linux for 32-bit).
#
# The library names the interface: libML64i4 and libML64i3 (Mathematica 6
# on, the newer interface when both are there) or, in the kits of
# Mathematica 3 to 5, libML64 or libML (interface 2); each as .a or .so.

# The kit's CompilerAdditions folder for `dir` in `out`, or empty with the
# reason in `out_why`.
function(qx_mathlink_kit_folder dir out out_why)
    set(${out} "" PARENT_SCOPE)
    if(EXISTS "${dir}/mathlink.h")
        set(${out} "${dir}" PARENT_SCOPE)
        return()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(system Linux)
    else()
        set(system Linux-x86-64)
    endif()
    set(tried "")
    foreach(layout SystemFiles/Links/MathLink AddOns/MathLink)
        set(kit "${dir}/${layout}/DeveloperKit/${system}/CompilerAdditions")
        if(EXISTS "${kit}/mathlink.h")
            set(${out} "${kit}" PARENT_SCOPE)
            return()
        endif()
        list(APPEND tried "${layout}/DeveloperKit/${system}/CompilerAdditions")
    endforeach()
    list(JOIN tried " or " tried)
    set(${out_why} "no mathlink.h there, nor in ${tried} below it" PARENT_SCOPE)
endfunction()

# The library of the kit folder `kit` in `out_library` and its interface in
# `out_interface`; both empty when the folder has none.
function(qx_mathlink_kit_library kit out_library out_interface)
    set(${out_library} "" PARENT_SCOPE)
    set(${out_interface} "" PARENT_SCOPE)
    foreach(candidate libML64i4:4 libML64i3:3 libML64:2 libML:2)
        string(REPLACE ":" ";" candidate "${candidate}")
        list(GET candidate 0 name)
        list(GET candidate 1 interface)
        foreach(suffix a so)
            if(EXISTS "${kit}/${name}.${suffix}")
                set(${out_library} "${kit}/${name}.${suffix}" PARENT_SCOPE)
                set(${out_interface} ${interface} PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
endfunction()
