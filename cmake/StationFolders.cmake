# The walls between the folders of src/. Every folder is a room: its
# libraries list its own files, and a library's public include path is a
# folder of the build tree that holds only its own source folder, under the
# folder's name. So "dashboard/series.h" resolves for a target that links
# station_dashboard (directly or through what it links), and an include
# across a wall, into a folder the target does not depend on, fails to
# compile.
#
#   station_folder_includes(<target>)
# gives <target> the include root of the folder whose CMakeLists.txt calls
# it. The two libraries of one folder (the Qt-free core and its window side)
# share the root.
function(station_folder_includes target)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
