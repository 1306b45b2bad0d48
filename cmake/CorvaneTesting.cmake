# corvane_add_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [ENVIRONMENT ...] [DISPLAY])
#
# One executable per unit. Tests run offscreen unless DISPLAY is given (those
# start their own Xvfb). Test programs stay out of bin/, the application folder.
set(CORVANE_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)
set(CORVANE_TEST_BIN ${CMAKE_BINARY_DIR}/tests-bin)

function(corvane_add_test name)
    cmake_parse_arguments(T "DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        CORVANE_TEST_DATA="${CORVANE_TEST_DATA}"
        CORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        CORVANE_TEST_BIN_DIR="${CORVANE_TEST_BIN}"
        CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_BIN})
    add_test(NAME ${name} COMMAND ${name})
    set(env ${T_ENVIRONMENT})
    if(NOT T_DISPLAY)
        list(APPEND env QT_QPA_PLATFORM=offscreen)
    endif()
    if(SANITIZE)
        list(APPEND env LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp
                        UBSAN_OPTIONS=print_stacktrace=1)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if("sanitize" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY CORVANE_CHECK_TARGETS ${name})
    endif()
endfunction()

# Helper programs that tests start (doubles, crash fixtures) also stay out of bin/.
function(corvane_add_test_program name)
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_BIN})
endfunction()
