# JUCE configuration. The plug-in's shared code (the Tapegrub target in plugin/) holds the one
# copy of the JUCE modules that the plug-in, the command-line tool, the unit tests and the
# benchmarks all link. tapegrub_juce below is a second copy for the host-level tests only.

set(TG_JUCE_CONFIG_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    # The command-line tool and the tests link the plug-in's own JUCE and pump the message
    # loop (MessageManager::runDispatchLoopUntil) until an asynchronous pack load or session
    # restore lands; JUCE compiles that function only when modal loops are permitted. For the
    # plug-in the switch only adds code it never calls: the editor opens no synchronous
    # dialog, menu or file chooser, and JUCE's own asynchronous paths are the same either way.
    JUCE_MODAL_LOOPS_PERMITTED=1)

# The second copy of the JUCE modules, with VST3 hosting on, for tests/host: they load the
# built Tapegrub.vst3 through juce::VST3PluginFormat as a DAW does. The plug-in's copy cannot
# serve them: it is compiled with hosting off, and VST3PluginFormat exists only in a
# juce_audio_processors compiled with JUCE_PLUGINHOST_VST3=1. Turning hosting on in the shared
# code would put VST3 hosting (and the VST3 SDK's hosting sources) into every plug-in binary.
#
# The host tests also link the processor's and the engine's objects, which are compiled once
# with the plug-in's definitions. Those agree with this copy's: the same configuration above,
# and the switches that differ change no JUCE header the processor uses. JUCE_PLUGINHOST_VST3
# only declares VST3PluginFormat; JUCE_STANDALONE_APPLICATION, JUCE_SHARED_CODE and the
# plug-in's JucePlugin_* values are read by no JUCE header outside the plug-in wrappers but
# the START_JUCE_APPLICATION macro, which nothing here uses.
add_library(tapegrub_juce STATIC EXCLUDE_FROM_ALL)
target_link_libraries(tapegrub_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS   # Debian's JUCE uses the system libpng/libjpeg
        PkgConfig::TG_CODECS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
target_compile_definitions(tapegrub_juce
    PUBLIC
        ${TG_JUCE_CONFIG_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:tapegrub_juce,COMPILE_DEFINITIONS>)
target_include_directories(tapegrub_juce INTERFACE
    $<TARGET_PROPERTY:tapegrub_juce,INCLUDE_DIRECTORIES>)
set_target_properties(tapegrub_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# --- JUCE 7.0.5's VST3 wrapper and LV2 client, patched ----------------------------------------
# Two faults in Debian's JUCE 7.0.5 VST3 wrapper take a host down before our code runs:
#  - setStateInformation subtracts the size stated in a "JUCEPrivateData" trailer without
#    checking it, so a damaged or hostile saved state makes it read far outside the data, and
#    finds the trailer by decoding the state's last bytes as UTF-8, which reads up to three
#    bytes past the end of a state that ends in a lead byte;
#  - a block longer than the host prepared the plug-in for overruns the wrapper's scratch
#    buffers ("double free or corruption").
# And the LV2 client writes a description of the plug-in (the bundle's .ttl files, made by the
# plug-in's own code at build time) that says wrong things:
#  - enumeration scale points in 0..1 whatever the parameter's range, so a host offering a
#    choice of four over 0..3 sends 0.33 for the second and the plug-in takes the first;
#  - an empty "foaf:mbox <>" (a link to the .ttl file itself) when there is no e-mail address,
#    the plug-in not typed a doap:Project though it carries a doap:maintainer and doap:release,
#    the presets' state key not declared, and in ui.ttl a feature listed as extension data and
#    extension data as a feature (tests/lv2/validate-ttl.py checks the result).
# The build copies the module from Debian's JUCE, applies cmake/patches/juce-7.0.5-*.patch
# (for the VST3 wrapper: bounds checks on the trailer, found byte for byte, oversized blocks processed in
# prepared-size slices; for the LV2 client: the description above made right) and compiles
# both wrappers from the patched copy. Written for JUCE 7.0.5 exactly (the version find_package
# accepts); a JUCE whose wrappers the patches do not fit stops the configure.
set(TG_JUCE_PATCHES
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3-wrapper.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-7.0.5-lv2-client.patch")
set(TG_PATCHED_CLIENT "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TG_JUCE_PATCHES})

find_program(TG_PATCH_TOOL patch REQUIRED)
# A patched copy of one JUCE module: made afresh in a staging folder at every configure, then
# copied file by file where its contents changed, so that a re-configure (./run check names
# its test binaries in the main build's cache) compiles nothing again.
function(tg_patched_module module destination)
    set(_staging "${CMAKE_BINARY_DIR}/juce-patch-staging")
    file(REMOVE_RECURSE "${_staging}")
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${_staging}")
    foreach(_patch IN LISTS ARGN)
        execute_process(COMMAND "${TG_PATCH_TOOL}" --quiet --forward -p1 -d "${_staging}/${module}" -i "${_patch}"
                        RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
            message(FATAL_ERROR "${_patch} does not apply to ${JUCE_MODULES_DIR}: it is written for JUCE 7.0.5.")
        endif()
    endforeach()
    file(GLOB_RECURSE _files RELATIVE "${_staging}/${module}" "${_staging}/${module}/*")
    # file(COPY) keeps each file's time stamp: GCC takes an unpatched header reached both here
    # and in Debian's tree (through a module header's <...> include) for one file under
    # "#pragma once" only when contents and time stamp agree. A file that goes back to Debian's
    # contents (a patch changed or dropped) so goes back in time too, and the build would not
    # see it: when anything changed, the module's own sources (compiled, never included) are
    # touched.
    set(_changed FALSE)
    foreach(_file IN LISTS _files)
        set(_from "${_staging}/${module}/${_file}")
        set(_to "${destination}/${_file}")
        if(EXISTS "${_to}")
            file(SHA1 "${_from}" _new)
            file(SHA1 "${_to}" _old)
            if(_new STREQUAL _old)
                continue()
            endif()
        endif()
        get_filename_component(_folder "${_to}" DIRECTORY)
        file(COPY "${_from}" DESTINATION "${_folder}")
        set(_changed TRUE)
    endforeach()
    if(_changed)
        file(GLOB _module_sources "${destination}/${module}*.cpp")
        file(TOUCH ${_module_sources})
    endif()
    file(REMOVE_RECURSE "${_staging}")
endfunction()

tg_patched_module(juce_audio_plugin_client "${TG_PATCHED_CLIENT}" ${TG_JUCE_PATCHES})

foreach(_tg_wrapper IN ITEMS juce_audio_plugin_client_VST3 juce_audio_plugin_client_LV2)
    get_target_property(_tg_sources ${_tg_wrapper} INTERFACE_SOURCES)
    list(TRANSFORM _tg_sources REPLACE "^${JUCE_MODULES_DIR}/juce_audio_plugin_client" "${TG_PATCHED_CLIENT}")
    set_target_properties(${_tg_wrapper} PROPERTIES INTERFACE_SOURCES "${_tg_sources}")
endforeach()

# --- JUCE 7.0.5's X11 event handling, patched for every window --------------------------------
# JUCE hears of X events only when the connection's file descriptor turns readable, but Xlib
# reads everything the server has sent into its own queue whenever it waits on the connection:
# for a reply, and in the check for finished blits that every repaint makes. An event read
# that way stays in Xlib's queue until something else arrives while the message loop sleeps.
# While the groove plays the playhead repaints the window all the time, and a click (PLAY
# pressed to stop, in the Standalone or in a host) could wait for ever.
# cmake/patches/juce-7.0.5-x11-queued-events.patch has each window's vertical-blank timer post
# a run of the connection's callback when events wait in Xlib's queue. It changes no header
# (other modules see juce_gui_basics' classes as Debian's headers declare them); every target
# compiles juce_gui_basics from the patched copy.
set(TG_GUI_BASICS_PATCH "${PROJECT_SOURCE_DIR}/cmake/patches/juce-7.0.5-x11-queued-events.patch")
set(TG_PATCHED_GUI_BASICS "${CMAKE_BINARY_DIR}/juce-patched/juce_gui_basics")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TG_GUI_BASICS_PATCH}")
tg_patched_module(juce_gui_basics "${TG_PATCHED_GUI_BASICS}" "${TG_GUI_BASICS_PATCH}")
get_target_property(_tg_sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM _tg_sources REPLACE "^${JUCE_MODULES_DIR}/juce_gui_basics" "${TG_PATCHED_GUI_BASICS}")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_tg_sources}")

# --- JUCE 7.0.5's XEmbedComponent, patched for the test host only -----------------------------
# The host-level tests and the torture suite see the plug-in's window through JUCE's VST3
# hosting, which embeds it with juce::XEmbedComponent. On every reconfiguration of the embedded
# window that component posts a message holding a plain pointer to itself: a host window closed
# before the message runs takes the host down (the torture suite closes windows right after
# resizing them). tapegrub_juce compiles juce_gui_extra from a copy with
# cmake/patches/juce-7.0.5-xembed-host.patch (the message first checks that its component still
# exists); every other target keeps Debian's (the plug-in never embeds a foreign window).
set(TG_HOST_GUI_EXTRA_PATCH "${PROJECT_SOURCE_DIR}/cmake/patches/juce-7.0.5-xembed-host.patch")
set(TG_PATCHED_GUI_EXTRA "${CMAKE_BINARY_DIR}/juce-patched-host/juce_gui_extra")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TG_HOST_GUI_EXTRA_PATCH}")
tg_patched_module(juce_gui_extra "${TG_PATCHED_GUI_EXTRA}" "${TG_HOST_GUI_EXTRA_PATCH}")

get_target_property(_tg_sources juce_gui_extra INTERFACE_SOURCES)
set(_tg_chosen_sources)
foreach(_tg_source IN LISTS _tg_sources)
    string(REPLACE "${JUCE_MODULES_DIR}/juce_gui_extra" "${TG_PATCHED_GUI_EXTRA}" _tg_patched_source "${_tg_source}")
    list(APPEND _tg_chosen_sources "$<IF:$<BOOL:$<TARGET_PROPERTY:TG_HOST_GUI_EXTRA>>,${_tg_patched_source},${_tg_source}>")
endforeach()
set_target_properties(juce_gui_extra PROPERTIES INTERFACE_SOURCES "${_tg_chosen_sources}")
set_target_properties(tapegrub_juce PROPERTIES TG_HOST_GUI_EXTRA ON)
