# talvori_layer(<target> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
#
# One layer of the program as a static library, built from the files named (paths relative to
# the calling folder under src/). Its headers are reachable as "<folder>/<Header>.h" only through
# the library itself: each header is linked into a folder of the library's own in the build tree,
# which becomes its public include directory. So a file can include a header only from its own
# library or from a library it links, and an include that runs up the layers fails to build.
function(talvori_layer target)
    cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${target} STATIC ${L_SOURCES})
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    file(REMOVE_RECURSE ${root})
    foreach(file IN LISTS L_SOURCES)
        if(NOT file MATCHES "\\.h$")
            continue()
        endif()
        get_filename_component(absolute ${file} ABSOLUTE)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${absolute})
        get_filename_component(folder ${root}/${relative} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${absolute} ${root}/${relative} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC talvori_policy ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()
