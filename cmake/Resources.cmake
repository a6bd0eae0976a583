# The files the module carries inside it: the page, its fonts and bitmaps, and the factory presets. Each becomes a
# constant of namespace EmbeddedResources, named after its file (dots become underscores, other characters that
# cannot stand in a name are dropped), and getNamedResource finds it by that name.
#
# The page is one document bundled from web/src by web/build.mjs (Node and the locked packages of web/, which
# scripts/build installs); it is rebuilt whenever a file of the page changes.
find_program (BRNNCK_NODE node REQUIRED)
set (brnnck_page_dir "${PROJECT_BINARY_DIR}/page")
set (brnnck_page "${brnnck_page_dir}/brnnck.html")
file (GLOB brnnck_page_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/src/*")
add_custom_command (OUTPUT "${brnnck_page}"
    COMMAND "${BRNNCK_NODE}" "${PROJECT_SOURCE_DIR}/web/build.mjs" "${brnnck_page_dir}"
    DEPENDS ${brnnck_page_sources} "${PROJECT_SOURCE_DIR}/web/build.mjs" "${PROJECT_SOURCE_DIR}/web/package-lock.json"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/web"
    COMMENT "Bundling the editor's page"
    VERBATIM)

file (GLOB brnnck_resource_files CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/web/fonts/*.woff2"
      "${PROJECT_SOURCE_DIR}/web/assets/3d/*.png"
      "${PROJECT_SOURCE_DIR}/presets/*.brennick")

juce_add_binary_data (brnnck_resources
    NAMESPACE EmbeddedResources
    HEADER_NAME EmbeddedResources.h
    SOURCES "${brnnck_page}" ${brnnck_resource_files})

target_link_libraries (brnnck PUBLIC brnnck_resources)
