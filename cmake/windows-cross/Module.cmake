# What every target of the cross-build takes beyond the toolchain: the headers that stand in for the Windows SDK's,
# the prelude, the few runtime pieces MinGW lacks, and the libraries that the native compilers would link by pragma.
set (brnnck_cross_dir "${CMAKE_CURRENT_LIST_DIR}")

include_directories (BEFORE SYSTEM "${brnnck_cross_dir}/include")
add_compile_options ("SHELL:-include \"${brnnck_cross_dir}/include/prelude.h\"")

# The MinGW headers lack Windows Media's error codes; neither the module nor its test hosts read media files.
add_compile_definitions (JUCE_USE_WINDOWS_MEDIA_FORMAT=0)

add_library (brnnck_windows_compat STATIC "${brnnck_cross_dir}/compat.cpp")

link_libraries (
    brnnck_windows_compat
    png16 jpeg z
    wininet ws2_32 version shlwapi winmm dbghelp iphlpapi
    d2d1 dwrite dxgi d3d11 dcomp dxguid dwmapi
    imm32 comctl32 vfw32 shcore sapi)

# The framework's code is built against no WebView2 SDK, so its browser falls back to the old engine, which Wine
# does not provide: the editor opens with an empty page. Our own sources still compile against the WebView2 surface
# of the framework's headers, as they do in the native build.
set (BRNNCK_WEBVIEW2_ON_OUR_SOURCES ON)

# The cross-build is for the module. The standalone application stays out of it: its system headers come in an
# order in which the MinGW headers declare pointer-input functions without their types.
cmake_language (DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL
                set_target_properties brnnck_Standalone PROPERTIES EXCLUDE_FROM_ALL TRUE)
