# The commit id and dirty flag that the processor writes to the support log when it starts, read at every build
# (the header is rewritten only when they change, so an unchanged tree rebuilds nothing).
set (brnnck_build_info_header "${PROJECT_BINARY_DIR}/generated/BuildInfo.h")

add_custom_target (brnnck_build_info
    COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${brnnck_build_info_header}
            -DVERSION=${PROJECT_VERSION} -P "${CMAKE_CURRENT_LIST_DIR}/WriteBuildInfo.cmake"
    BYPRODUCTS "${brnnck_build_info_header}"
    COMMENT "Reading the commit id")

execute_process (COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${brnnck_build_info_header}
                         -DVERSION=${PROJECT_VERSION} -P "${CMAKE_CURRENT_LIST_DIR}/WriteBuildInfo.cmake")
