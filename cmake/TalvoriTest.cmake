# talvori_add_test(<name> LABEL unit|x11|e2e SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>]
#                  [ENV <VAR=value...>])
# talvori_add_test(<name> LABEL unit|x11|e2e RUNS <test> [TIMEOUT <s>] [ENV <VAR=value...>])
#
# unit tests run on the offscreen platform; x11 and e2e tests each run inside their own headless
# desktop (X server, D-Bus session, keyring, PulseAudio, AT-SPI bus, window manager) started by
# scripts/desktop-session, so they can run in parallel. Every test gets private XDG folders.
# ENV adds variables to the test's environment. RUNS registers one more run of the executable an
# earlier call built (the same cases in another language, say) instead of building one.
function(talvori_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT;RUNS" "SOURCES;LIBS;ENV" ${ARGN})
    if(NOT T_LABEL MATCHES "^(unit|x11|e2e)$")
        message(FATAL_ERROR "talvori_add_test(${name}): LABEL must be unit, x11 or e2e")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(T_RUNS)
        if(T_SOURCES OR T_LIBS)
            message(FATAL_ERROR "talvori_add_test(${name}): RUNS takes no SOURCES or LIBS")
        endif()
        set(executable ${T_RUNS})
    else()
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE talvori_policy talvori_test_support Qt6::Test ${T_LIBS})
        set(executable ${name})
    endif()

    if(T_LABEL STREQUAL "unit")
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --no-desktop
            $<TARGET_FILE:${executable}>)
    else()
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session $<TARGET_FILE:${executable}>)
    endif()
    set(environment "TALVORI_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "TALVORI_BUILD_DIR=${CMAKE_BINARY_DIR}"
        "TALVORI_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots" ${T_ENV})
    set_tests_properties(${name} PROPERTIES
        LABELS ${T_LABEL}
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${environment}")
endfunction()
