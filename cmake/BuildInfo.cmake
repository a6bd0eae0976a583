# The commit id and dirty flag that the processor writes to the support log when it starts.
set (brnnck_commit "0000000000000000000000000000000000000000")
set (brnnck_dirty "false")

find_package (Git QUIET)
if (GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process (COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                     WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE head
                     OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE head_result)
    if (head_result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        set (brnnck_commit "${head}")
        execute_process (COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE changes ERROR_QUIET)
        if (NOT changes STREQUAL "")
            set (brnnck_dirty "true")
        endif ()
    endif ()
endif ()

configure_file ("${CMAKE_CURRENT_LIST_DIR}/BuildInfo.h.in" "${PROJECT_BINARY_DIR}/generated/BuildInfo.h" @ONLY)
