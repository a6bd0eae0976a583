# JUCE 8 is never committed: scripts/setup unpacks a patched tree into .deps/juce, and -DJUCE_DIR takes any other.
set (JUCE_DIR "${PROJECT_SOURCE_DIR}/.deps/juce" CACHE PATH "A JUCE 8 source tree")

if (NOT EXISTS "${JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "No JUCE tree at ${JUCE_DIR}. Run scripts/setup, or pass -DJUCE_DIR=/path/to/JUCE-8.")
endif ()

if (BRNNCK_WEBVIEW2)
    brnnck_check_webview2_controller ("${JUCE_DIR}")
endif ()

add_subdirectory ("${JUCE_DIR}" "${PROJECT_BINARY_DIR}/juce" EXCLUDE_FROM_ALL SYSTEM)
