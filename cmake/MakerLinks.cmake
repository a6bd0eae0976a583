# The maker's addresses the editor opens or asks: its web site, its support mail box, the page that offers a newer
# build and the manifest the update checker reads. Builds for release set them; the defaults are reserved names that
# lead nowhere.
set (BRNNCK_WEBSITE_URL "https://brnnck.example/" CACHE STRING "The maker's web site")
set (BRNNCK_SUPPORT_ADDRESS "support@brnnck.example" CACHE STRING "The maker's support mail address")
set (BRNNCK_UPDATE_PAGE_URL "https://brnnck.example/download" CACHE STRING "The page that offers a newer build")
set (BRNNCK_UPDATE_MANIFEST_URL "https://updates.brnnck.example/manifest-v1.json"
     CACHE STRING "The https address of the update manifest")

# The update checker fetches only this address, fixed here: nothing at run time can point it elsewhere.
if (NOT BRNNCK_UPDATE_MANIFEST_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?/[^ \"\\]*$")
    message (FATAL_ERROR "BRNNCK_UPDATE_MANIFEST_URL must be an https address, not '${BRNNCK_UPDATE_MANIFEST_URL}'")
endif ()

configure_file ("${CMAKE_CURRENT_LIST_DIR}/MakerLinks.h.in" "${PROJECT_BINARY_DIR}/generated/MakerLinks.h" @ONLY)
