# The translations of the station's added texts: translations/*.ts, compiled
# with lrelease into .qm files that station_ui embeds as resources under
# :/i18n. Debian's qt6-l10n-tools ships lupdate and lrelease but not Qt's
# LinguistTools CMake package (that one comes with qt6-tools-dev), so the
# two steps are spelt out here with the same programs.
#
#   cmake --build build --target update_translations
# runs lupdate over src/ and refreshes every .ts file (new texts appear as
# unfinished entries; texts gone from the sources are dropped). Locations are
# left out of the files so that branches that move code merge cleanly.

find_program(STATION_LUPDATE lupdate
    HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin NO_DEFAULT_PATH)
find_program(STATION_LRELEASE lrelease
    HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin NO_DEFAULT_PATH)
if(NOT STATION_LUPDATE OR NOT STATION_LRELEASE)
    message(FATAL_ERROR "lupdate and lrelease not found: install qt6-l10n-tools (scripts/setup)")
endif()

set(STATION_TS_FILES
    ${PROJECT_SOURCE_DIR}/translations/robot-station_zh_CN.ts)
# The options the update target and the test's check both pass to lupdate
# (besides the include folder, -I src/, which lets it resolve each class).
set(STATION_LUPDATE_OPTIONS -locations none -no-obsolete -silent)

add_custom_target(update_translations
    COMMAND ${STATION_LUPDATE} ${STATION_LUPDATE_OPTIONS} -I ${PROJECT_SOURCE_DIR}/src
            ${PROJECT_SOURCE_DIR}/src -ts ${STATION_TS_FILES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Updating the .ts files from the sources"
    VERBATIM)

# station_embed_translations(<target>): compiles the .ts files and links
# their .qm files into <target> as the resource "translations" (prefix
# /i18n). A static library's resource is initialised with
# Q_INIT_RESOURCE(translations).
function(station_embed_translations target)
    set(qm_dir ${CMAKE_CURRENT_BINARY_DIR}/i18n)
    set(qrc ${qm_dir}/translations.qrc)
    set(qrc_entries "")
    set(qm_files "")
    foreach(ts ${STATION_TS_FILES})
        get_filename_component(name ${ts} NAME_WE)
        set(qm ${qm_dir}/${name}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_dir}
            COMMAND ${STATION_LRELEASE} -silent ${ts} -qm ${qm}
            DEPENDS ${ts}
            VERBATIM)
        list(APPEND qm_files ${qm})
        string(APPEND qrc_entries "    <file>${name}.qm</file>\n")
    endforeach()
    file(WRITE ${qrc}.in
        "<RCC>\n  <qresource prefix=\"/i18n\">\n${qrc_entries}  </qresource>\n</RCC>\n")
    configure_file(${qrc}.in ${qrc} COPYONLY)
    set(cpp ${qm_dir}/qrc_translations.cpp)
    add_custom_command(OUTPUT ${cpp}
        COMMAND Qt6::rcc --name translations ${qrc} -o ${cpp}
        DEPENDS ${qrc} ${qm_files}
        WORKING_DIRECTORY ${qm_dir}
        VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
endfunction()
