# The plug-in: one static library of our code (target brnnck) and the VST3 and standalone formats around it.

# On Windows the page runs in WebView2, its loader linked statically from the SDK's package (JUCE_WEBVIEW2_PACKAGE_LOCATION
# names the folder that holds it). The cross-build has no SDK: see cmake/windows-cross.
if (WIN32 AND NOT BRNNCK_WINDOWS_CROSS)
    set (brnnck_needs_webview2 TRUE)
else ()
    set (brnnck_needs_webview2 FALSE)
endif ()

juce_add_plugin (brnnck
    PRODUCT_NAME "brnnck"
    COMPANY_NAME "tarvo"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Tarv
    PLUGIN_CODE Brnn
    FORMATS VST3 Standalone
    VST3_CATEGORIES Fx Analyzer
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_WEBVIEW2 ${brnnck_needs_webview2}
    NEEDS_CURL TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_AUTO_MANIFEST FALSE)

file (GLOB_RECURSE brnnck_sources CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.h")
list (FILTER brnnck_sources EXCLUDE REGEX "/src/platform/")
target_sources (brnnck PRIVATE ${brnnck_sources})
brnnck_strict_sources (${brnnck_sources})
if (brnnck_needs_webview2)
    target_compile_definitions (brnnck PUBLIC JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1)
elseif (BRNNCK_WEBVIEW2_ON_OUR_SOURCES)
    set_property (SOURCE ${brnnck_sources} APPEND PROPERTY COMPILE_DEFINITIONS JUCE_USE_WIN_WEBVIEW2=1)
endif ()

target_include_directories (brnnck PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
include (Resources)

target_compile_definitions (brnnck PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries (brnnck
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_animation
        juce::juce_recommended_config_flags
    PUBLIC
        brnnck_platform)

# A sanitized module takes the sanitizer's runtime from the program that loads it, so its references to the
# runtime stay open at link time.
if (NOT BRNNCK_SANITIZE STREQUAL "" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options (brnnck_VST3 PRIVATE "-Wl,-z,undefs")
endif ()

# Tests and tools reuse the compiled library instead of compiling the framework again.
add_library (brnnck_testing INTERFACE)
target_include_directories (brnnck_testing SYSTEM INTERFACE $<TARGET_PROPERTY:brnnck,INCLUDE_DIRECTORIES>)
target_compile_definitions (brnnck_testing INTERFACE $<TARGET_PROPERTY:brnnck,COMPILE_DEFINITIONS>)
target_link_libraries (brnnck_testing INTERFACE brnnck)

# cmake --install puts the bundle into the usual VST3 folder: the common one on Windows, lib/vst3 under the prefix
# elsewhere (so /usr/local/lib/vst3; configure with -DBRNNCK_VST3_INSTALL_DIR=$HOME/.vst3 for one user).
if (WIN32)
    file (TO_CMAKE_PATH "$ENV{CommonProgramFiles}/VST3" brnnck_default_vst3_dir)
else ()
    set (brnnck_default_vst3_dir "lib/vst3")
endif ()
set (BRNNCK_VST3_INSTALL_DIR "${brnnck_default_vst3_dir}" CACHE PATH "Where cmake --install puts brnnck.vst3")
install (DIRECTORY "${PROJECT_BINARY_DIR}/brnnck_artefacts/$<CONFIG>/VST3/brnnck.vst3"
         DESTINATION "${BRNNCK_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
add_dependencies (brnnck brnnck_build_info)
