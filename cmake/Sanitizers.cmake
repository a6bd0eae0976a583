# BRNNCK_SANITIZE names the sanitizers of one build tree. They instrument our code; the framework is built with
# the same flags so that both halves agree on the runtime.
if (BRNNCK_SANITIZE STREQUAL "")
    return ()
endif ()

if (MSVC)
    message (FATAL_ERROR "BRNNCK_SANITIZE is for clang builds")
endif ()

set (brnnck_sanitize_flags "-fsanitize=${BRNNCK_SANITIZE}" -fno-omit-frame-pointer -g)
if (BRNNCK_SANITIZE MATCHES "undefined")
    list (APPEND brnnck_sanitize_flags -fno-sanitize-recover=undefined)
endif ()
if (BRNNCK_SANITIZE STREQUAL "fuzzer")
    set (brnnck_sanitize_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
endif ()

add_compile_options (${brnnck_sanitize_flags})
if (NOT BRNNCK_SANITIZE STREQUAL "fuzzer")
    add_link_options ("-fsanitize=${BRNNCK_SANITIZE}")
else ()
    add_link_options (-fsanitize=address,undefined)
endif ()
add_compile_definitions (BRNNCK_SANITIZED=1)
if (BRNNCK_SANITIZE STREQUAL "realtime")
    add_compile_definitions (BRNNCK_SANITIZE_REALTIME=1)
endif ()
