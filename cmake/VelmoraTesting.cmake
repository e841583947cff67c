# Test helpers shared by every suite under tests/.
if(NOT VELMORA_BUILD_TESTS)
    return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

set(VELMORA_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/harness)

# velmora_add_gtest(<name> SOURCES ... LIBS ... [SESSION none|x11|audio] [LABELS ...]
#                   [SERVERS pulseaudio|pipewire|pipewire-stock ...])
#
# SESSION none:  every case becomes its own ctest test (discovered).
# SESSION x11:   the whole executable runs once inside a private Xvfb.
# SESSION audio: the whole executable runs inside a private Xvfb and a private
#                sound server with null sinks, once per server a desktop runs:
#                PulseAudio (<name>), PipeWire with its graph held at long
#                periods (<name>_pipewire) and PipeWire with its stock periods
#                (<name>_pipewire_stock); SERVERS names fewer.
# Labels select the servers: pulseaudio; pipewire for both graphs, or
# pipewire-long and pipewire-stock for one.
# Every test runs with HOME and the XDG folders in a fresh temporary folder,
# so no test ever touches the developer's own settings or files.
# LABELS "threads" marks suites that start threads: the ThreadSanitizer pass runs them.
function(velmora_add_gtest name)
    cmake_parse_arguments(ARG "" "SESSION" "SOURCES;LIBS;LABELS;SERVERS" ${ARGN})
    if(NOT ARG_SESSION)
        set(ARG_SESSION none)
    endif()
    if(NOT ARG_SERVERS)
        set(ARG_SERVERS pulseaudio pipewire pipewire-stock)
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
    elseif(ARG_SESSION STREQUAL "audio")
        if(pulseaudio IN_LIST ARG_SERVERS)
            velmora_add_session_test(${name} audio ${name} LABELS ${labels} pulseaudio)
        endif()
        if(pipewire IN_LIST ARG_SERVERS)
            velmora_add_session_test(${name}_pipewire audio-pipewire ${name}
                LABELS ${labels} pipewire pipewire-long)
        endif()
        if(pipewire-stock IN_LIST ARG_SERVERS)
            velmora_add_session_test(${name}_pipewire_stock audio-pipewire-stock ${name}
                LABELS ${labels} pipewire pipewire-stock)
        endif()
    else()
        velmora_add_session_test(${name} ${ARG_SESSION} ${name} LABELS ${labels})
    endif()
endfunction()

# velmora_add_session_test(<test name> <session> <target> [LABELS ...] [ARGS ...])
# One run of the target's executable inside with-session.sh.
function(velmora_add_session_test test_name session target)
    cmake_parse_arguments(ARG "" "" "LABELS;ARGS" ${ARGN})
    add_test(NAME ${test_name}
        COMMAND ${VELMORA_HARNESS_DIR}/with-session.sh ${session} $<TARGET_FILE:${target}> ${ARG_ARGS})
    set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
endfunction()
