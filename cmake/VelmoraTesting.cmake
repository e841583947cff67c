# Test helpers shared by every suite under tests/.
if(NOT VELMORA_BUILD_TESTS)
    return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

set(VELMORA_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/harness)

# velmora_add_gtest(<name> SOURCES ... LIBS ... [SESSION none|x11|audio] [LABELS ...])
#
# SESSION none:  every case becomes its own ctest test (discovered).
# SESSION x11:   the whole executable runs once inside a private Xvfb.
# SESSION audio: the whole executable runs once inside a private Xvfb and a
#                private PulseAudio server with null sinks.
# Every test runs with HOME and the XDG folders in a fresh temporary folder,
# so no test ever touches the developer's own settings or files.
# LABELS "threads" marks suites that start threads: the ThreadSanitizer pass runs them.
function(velmora_add_gtest name)
    cmake_parse_arguments(ARG "" "SESSION" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_SESSION)
        set(ARG_SESSION none)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    set(labels ${ARG_LABELS} ${ARG_SESSION})
    if(ARG_SESSION STREQUAL "none")
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${labels}" TIMEOUT 120
            TEST_LIST ${name}_TESTS)
        # Discovered tests are run through the sandbox too; the launcher is
        # set on the target so the discovered commands pick it up.
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
            ${VELMORA_HARNESS_DIR}/with-session.sh none)
    else()
        add_test(NAME ${name}
            COMMAND ${VELMORA_HARNESS_DIR}/with-session.sh ${ARG_SESSION} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
    endif()
endfunction()
