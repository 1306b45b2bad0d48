# The fuzz-enabled tree: configured with clang, -DSANITIZE=address,undefined and
# -DCORVANE_FUZZ=ON (scripts/sanitizer-tests.sh does this in build-sanitize). Every library
# there carries libFuzzer's coverage, so the fuzz targets link the ordinary libraries; the
# ordinary gcc tree builds no fuzz target.
#
# corvane_add_fuzz_target(NAME fuzz_x SOURCES a.cpp ... [LIBS lib ...] [SEEDS dir])
#
# Builds the libFuzzer program fuzz_x (only in the fuzz-enabled tree) and a CTest test of the
# same name, label "fuzz", that runs it for CORVANE_FUZZ_SECONDS on a copy of the seed files
# in SEEDS.
option(CORVANE_FUZZ "Build the libFuzzer targets (needs clang and SANITIZE)" OFF)
set(CORVANE_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs under CTest")

if(CORVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "CORVANE_FUZZ needs clang: configure with "
            "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ (or run scripts/sanitizer-tests.sh)")
    endif()
    if(NOT SANITIZE)
        message(FATAL_ERROR "CORVANE_FUZZ needs the sanitizers: add -DSANITIZE=address,undefined")
    endif()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
    check_cxx_source_compiles("
        #include <cstddef>
        #include <cstdint>
        extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
        CORVANE_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT CORVANE_HAVE_LIBFUZZER)
        message(FATAL_ERROR "clang's libFuzzer runtime is missing (package libclang-rt-14-dev)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(corvane_add_fuzz_target)
    cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
    if(NOT F_NAME OR NOT F_SOURCES)
        message(FATAL_ERROR "corvane_add_fuzz_target needs NAME and SOURCES")
    endif()
    if(F_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "corvane_add_fuzz_target(${F_NAME}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT CORVANE_FUZZ)
        return()
    endif()
    if(F_SEEDS AND NOT IS_ABSOLUTE "${F_SEEDS}")
        set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
    endif()
    if(F_SEEDS AND NOT IS_DIRECTORY "${F_SEEDS}")
        message(FATAL_ERROR "corvane_add_fuzz_target(${F_NAME}): no seed folder ${F_SEEDS}")
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    add_test(NAME ${F_NAME}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run-fuzzer.sh $<TARGET_FILE:${F_NAME}>
                     ${CORVANE_FUZZ_SECONDS} ${F_SEEDS})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 120 ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")
    set_property(GLOBAL APPEND PROPERTY CORVANE_CHECK_TARGETS ${F_NAME})
endfunction()

# The target "sanitize_checks" builds what the tests labelled sanitize need (with the
# programs they start) and every fuzz target: the tree's whole job. Called once, at the end of
# the top-level CMakeLists.
function(corvane_add_check_target)
    get_property(targets GLOBAL PROPERTY CORVANE_CHECK_TARGETS)
    add_custom_target(sanitize_checks)
    if(targets)
        add_dependencies(sanitize_checks ${targets})
    endif()
endfunction()
