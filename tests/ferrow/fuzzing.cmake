# libFuzzer targets need clang: they build as a project of their own. A CTest run of a few
# seconds each guards the decoders; it is skipped when clang's fuzzer runtime is missing.
set(corvane_fuzz_default OFF)
if(DEFINED ENV{CORVANE_FUZZ})
    set(corvane_fuzz_default $ENV{CORVANE_FUZZ})
endif()
option(CORVANE_FUZZ "Build and run the libFuzzer targets of the codec (needs clang)"
       ${corvane_fuzz_default})
if(CORVANE_FUZZ)
    include(ExternalProject)
    find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
    find_program(CORVANE_CLANG NAMES clang clang-14)
    set(fuzz_dir ${CMAKE_BINARY_DIR}/ferrow-fuzz)
    if(CORVANE_CLANGXX AND CORVANE_CLANG)
        ExternalProject_Add(ferrow_fuzzers
            SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
            BINARY_DIR ${fuzz_dir}
            CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CORVANE_CLANGXX} -DCMAKE_C_COMPILER=${CORVANE_CLANG}
                       -DFERROW_SOURCE_DIR=${CMAKE_SOURCE_DIR}/ferrow
            INSTALL_COMMAND ""
            BUILD_ALWAYS ON)
    endif()
    add_test(NAME ferrow_fuzz
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run-fuzzers.sh ${fuzz_dir} 4
                     ${CORVANE_TEST_DATA}/ferrow-fuzz)
    set_tests_properties(ferrow_fuzz PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS fuzz)
endif()
