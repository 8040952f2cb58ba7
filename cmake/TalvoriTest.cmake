# talvori_add_test(<name> LABEL unit|x11|e2e SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>])
#
# unit tests run on the offscreen platform; x11 and e2e tests each run inside their own headless
# desktop (X server, D-Bus session, keyring, PulseAudio, AT-SPI bus, window manager) started by
# scripts/desktop-session, so they can run in parallel. Every test gets private XDG folders.
function(talvori_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL MATCHES "^(unit|x11|e2e)$")
        message(FATAL_ERROR "talvori_add_test(${name}): LABEL must be unit, x11 or e2e")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE talvori_policy talvori_test_support Qt6::Test ${T_LIBS})

    if(T_LABEL STREQUAL "unit")
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --no-desktop
            $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session $<TARGET_FILE:${name}>)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS ${T_LABEL}
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "TALVORI_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALVORI_BUILD_DIR=${CMAKE_BINARY_DIR};TALVORI_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
endfunction()
