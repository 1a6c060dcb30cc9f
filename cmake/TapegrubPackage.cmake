# The Debian package (./run package): the plug-ins where Linux hosts look for them, the
# Standalone app and the command-line tool on the PATH, a desktop entry with the grub as its
# icon, and man pages. CPack's DEB generator writes tapegrub_<version>_amd64.deb into build/.
#
# The icon and the tool's man page are made by the built tool itself (target
# tapegrub_package_files, outside the default build: the man page needs help2man, which only
# ./run package installs). The Standalone is installed as tapegrub-app, so that its name and
# the tool's differ by more than a capital letter.

set(TG_PACKAGE_FILES "${CMAKE_BINARY_DIR}/package-files")
find_program(TG_HELP2MAN help2man)
add_custom_target(tapegrub_package_files
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TG_PACKAGE_FILES}"
    COMMAND $<TARGET_FILE:tapegrub> screenshot --icon 256 --out "${TG_PACKAGE_FILES}/tapegrub.png"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/packaging/make-manpages.sh" $<TARGET_FILE:tapegrub>
            "${CMAKE_CURRENT_SOURCE_DIR}/packaging" "${TG_PACKAGE_FILES}" "${PROJECT_VERSION}"
    DEPENDS tapegrub
    VERBATIM)

get_target_property(TG_PACKAGE_VST3 Tapegrub_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(TG_PACKAGE_LV2 Tapegrub_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

install(DIRECTORY "${TG_PACKAGE_VST3}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${TG_PACKAGE_LV2}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(TARGETS tapegrub RUNTIME DESTINATION bin)
install(PROGRAMS $<TARGET_FILE:Tapegrub_Standalone> DESTINATION bin RENAME tapegrub-app)
# Every binary stripped as Debian strips them (CPack alone strips only what install(TARGETS)
# installs, and keeps the .comment section).
install(CODE "set(_tg_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    foreach(_tg_binary IN ITEMS lib/vst3/Tapegrub.vst3/Contents/x86_64-linux/Tapegrub.so
                                lib/lv2/Tapegrub.lv2/libTapegrub.so bin/tapegrub-app bin/tapegrub)
        execute_process(COMMAND "${_tg_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note
                                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_tg_binary}"
                        RESULT_VARIABLE _tg_strip_result)
        if(NOT _tg_strip_result EQUAL 0)
            message(FATAL_ERROR "cannot strip ${_tg_binary}")
        endif()
    endforeach()
]])
install(FILES packaging/tapegrub.desktop DESTINATION share/applications)
install(FILES "${TG_PACKAGE_FILES}/tapegrub.png" DESTINATION share/icons/hicolor/256x256/apps)
install(FILES "${TG_PACKAGE_FILES}/tapegrub.1.gz" "${TG_PACKAGE_FILES}/tapegrub-app.1.gz"
        DESTINATION share/man/man1)
install(FILES packaging/copyright "${TG_PACKAGE_FILES}/changelog.gz" DESTINATION share/doc/tapegrub)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tapegrub)
set(CPACK_PACKAGE_VENDOR GRUBWORKS)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "GRUBWORKS <support@grubworks.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://grubworks.audio")
# Libraries the binaries link are found by dpkg-shlibdeps; JUCE opens the X11 libraries at run
# time (dlopen), so those are named here. A native file chooser needs zenity or kdialog.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog, lv2-host | vst3-host")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "loop-groove instrument (VST3, LV2 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Tapegrub takes a pack of audio loops (a folder or a .zip), finds each loop's
tempo, length and key, and sorts the loops onto seven lanes: kick, bass, hats,
clap, two percussion lanes and lead. GENERATE picks one loop per lane at random
and the instrument plays the groove in time with the host.
.
This package holds the VST3 and LV2 plug-ins, the standalone application
(tapegrub-app) and the command-line tool tapegrub, which renders grooves and
analyses packs with the same engine.")
include(CPack)
