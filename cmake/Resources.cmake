# The files the module carries inside it: the page, its fonts and bitmaps, and the factory presets. Each becomes a
# constant of namespace EmbeddedResources, named after its file (dots become underscores, other characters that
# cannot stand in a name are dropped), and getNamedResource finds it by that name.
file (GLOB brnnck_resource_files CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/web/*.html"
      "${PROJECT_SOURCE_DIR}/web/fonts/*.woff2"
      "${PROJECT_SOURCE_DIR}/web/assets/3d/*.png"
      "${PROJECT_SOURCE_DIR}/presets/*.brennick")

juce_add_binary_data (brnnck_resources
    NAMESPACE EmbeddedResources
    HEADER_NAME EmbeddedResources.h
    SOURCES ${brnnck_resource_files})

target_link_libraries (brnnck PUBLIC brnnck_resources)
