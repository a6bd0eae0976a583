# The browser's accelerator keys are watched only where the browser's SDK is installed: the option is on by default
# when WebView2.h is found for a Windows build, and can be forced either way. The framework must publish the
# browser's controller on the web view component (property "webView2Controller"), which stock JUCE does not.
# Besides a folder named outright, the SDK is looked for where the framework finds the package whose loader it links
# (JUCE_WEBVIEW2_PACKAGE_LOCATION, else the user's NuGet folder), so that the headers match that loader.
if (JUCE_WEBVIEW2_PACKAGE_LOCATION)
    set (brnnck_webview2_packages_dir "${JUCE_WEBVIEW2_PACKAGE_LOCATION}")
else ()
    set (brnnck_webview2_packages_dir "$ENV{USERPROFILE}/AppData/Local/PackageManagement/NuGet/Packages")
endif ()
file (GLOB brnnck_webview2_packages "${brnnck_webview2_packages_dir}/*Microsoft.Web.WebView2*")
if (brnnck_webview2_packages)
    list (GET brnnck_webview2_packages 0 brnnck_webview2_package)
endif ()
find_path (BRNNCK_WEBVIEW2_INCLUDE_DIR WebView2.h
           HINTS ENV WEBVIEW2_SDK "${BRNNCK_WEBVIEW2_SDK}" "${brnnck_webview2_package}"
           PATH_SUFFIXES build/native/include include)
if (WIN32 AND BRNNCK_WEBVIEW2_INCLUDE_DIR)
    set (brnnck_webview2_default ON)
else ()
    set (brnnck_webview2_default OFF)
endif ()
option (BRNNCK_WEBVIEW2 "Watch the Windows browser's accelerator keys (needs the WebView2 SDK)" ${brnnck_webview2_default})

# brnnck_check_webview2_controller (JUCE_TREE): stops the configuration when the tree does not publish the controller.
function (brnnck_check_webview2_controller juce_tree)
    set (backend "${juce_tree}/modules/juce_gui_extra/native/juce_WebBrowserComponent_windows.cpp")
    if (NOT EXISTS "${backend}")
        message (FATAL_ERROR "BRNNCK_WEBVIEW2 is on, but ${juce_tree} has no Windows web view backend.")
    endif ()
    file (STRINGS "${backend}" published REGEX "webView2Controller")
    if (NOT published)
        message (FATAL_ERROR
                 "BRNNCK_WEBVIEW2 is on, but the JUCE tree at ${juce_tree} does not publish the browser's controller "
                 "(no \"webView2Controller\" property in ${backend}). Apply the project's webview2-controller patch "
                 "to that tree (scripts/get-juce does), or configure with -DBRNNCK_WEBVIEW2=OFF.")
    endif ()
endfunction ()

if (BRNNCK_WEBVIEW2)
    if (NOT WIN32)
        message (FATAL_ERROR "BRNNCK_WEBVIEW2 is for Windows builds only.")
    endif ()
    if (NOT BRNNCK_WEBVIEW2_INCLUDE_DIR)
        message (FATAL_ERROR "BRNNCK_WEBVIEW2 is on, but WebView2.h was not found: set BRNNCK_WEBVIEW2_SDK to the "
                             "SDK's folder (or the WEBVIEW2_SDK environment variable).")
    endif ()
endif ()
