# libFuzzer harnesses for the code that takes outside input (readers, PNG
# textures, the link's decoding, graphics from the link, every request's
# arguments through the dispatcher). Only clang has
# libFuzzer; other compilers build nothing here. The harnesses link their own
# instrumented copy of the program's code so the fuzzer sees its coverage.
# Build in a clang tree (CC=clang CXX=clang++ cmake -S . -B build-fuzz) and run
# one with e.g.
#   build-fuzz/bench/fuzz_readers -max_total_time=300 build-fuzz/fuzz/corpus/fuzz_readers \
#       build-fuzz/fuzz/seeds/readers
# (the first byte of a reader input picks the reader: 0 3Script, 1 DXF,
# 2 OFF; the seeds carry it, docs/BENCHMARKS.md); fuzz_graphics needs an X display (xvfb-run) and
# reads fuzz/lsan.supp, which suppresses the GL driver's own leaks at exit;
# so does fuzz_requests, whose first input byte picks the table entry and whose
# other bytes are the argument list's text (seeds: bench/fuzz/requests/).
# The reader harnesses hand the bytes to the readers in memory (only the
# boundary harness writes a file: its subject is the reader's chunked reads,
# with a chunk of 4 KiB). A small input then costs a small scene; with
#   -max_len=4096 -entropic=0 -close_fd_mask=3
# (inputs the size of a small file, no entropic scheduling, whose bookkeeping
# then costs more than the run itself, and the readers' reports unprinted) the
# reader harnesses run thousands of inputs a second.
# Large allocations of absurd PNG sizes can pass -timeout under ASan, which
# is not a hang without the sanitizer.
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
    set(QX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_library(qx_fuzzcore STATIC ${QX_CORE_SOURCES} ${QX_MATHLINK_SOURCES} ${QX_MUI_SOURCES})
    target_compile_options(qx_fuzzcore PRIVATE ${QX_FUZZ_FLAGS})
    target_include_directories(qx_fuzzcore PUBLIC ${CMAKE_SOURCE_DIR}
                               ${CMAKE_SOURCE_DIR}/platform/mathlink)
    target_link_libraries(qx_fuzzcore PUBLIC GLUT::GLUT OpenGL::GLU OpenGL::GL OpenGL::GLX X11::X11 PNG::PNG ZLIB::ZLIB
                          Threads::Threads m)
    file(GLOB QX_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
    foreach(source ${QX_FUZZ_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_compile_options(${name} PRIVATE ${QX_FUZZ_FLAGS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${name} PRIVATE qx_fuzzcore)
    endforeach()
    # Each harness's corpus, the folder it adds what it finds to, lies in the
    # build (fuzz/corpus/NAME). The samples become the reader harnesses'
    # seeds in fuzz/seeds/ with their readers' selector bytes in front
    # (fuzz/make_seeds.sh), made with the harnesses.
    set(QX_FUZZ_SAMPLES ${CMAKE_SOURCE_DIR}/examples)
    file(GLOB QX_FUZZ_SAMPLE_FILES CONFIGURE_DEPENDS ${QX_FUZZ_SAMPLES}/*.3s ${QX_FUZZ_SAMPLES}/*.dxf
         ${QX_FUZZ_SAMPLES}/*.off)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/fuzz/seeds/stamp
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.sh ${QX_FUZZ_SAMPLES}
                ${CMAKE_BINARY_DIR}/fuzz/seeds
        COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/fuzz/seeds/stamp
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.sh ${QX_FUZZ_SAMPLE_FILES}
        COMMENT "Seeds of the reader harnesses with their selector bytes")
    add_custom_target(fuzz_seeds DEPENDS ${CMAKE_BINARY_DIR}/fuzz/seeds/stamp)
    foreach(source ${QX_FUZZ_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
        add_dependencies(${name} fuzz_seeds)
    endforeach()
    # The GL driver's own leaks at exit, suppressed for the harnesses that draw.
    foreach(name fuzz_graphics fuzz_requests)
        target_compile_definitions(${name} PRIVATE
            QX_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/lsan.supp")
    endforeach()
endif()
