# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P WriteBuildInfo.cmake
set (commit "0000000000000000000000000000000000000000")
set (dirty "false")

find_package (Git QUIET)
if (GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process (COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                     OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE head_result)
    if (head_result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        set (commit "${head}")
        execute_process (COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                         WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE changes ERROR_QUIET)
        if (NOT changes STREQUAL "")
            set (dirty "true")
        endif ()
    endif ()
endif ()

set (text "#pragma once

namespace Brennick::BuildInfo
{
inline constexpr const char* commit = \"${commit}\";
inline constexpr const char* dirty = \"${dirty}\";
inline constexpr const char* version = \"${VERSION}\";
}
")
if (EXISTS "${OUTPUT}")
    file (READ "${OUTPUT}" previous)
endif ()
if (NOT previous STREQUAL text)
    file (WRITE "${OUTPUT}" "${text}")
endif ()
