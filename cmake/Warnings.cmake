# Warnings are errors in our own code. The framework's sources, compiled into the same library, keep their own.
set (brnnck_warning_flags
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /WX /permissive->
    $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
        -Woverloaded-virtual -Wcast-align -Wunused -Wno-missing-field-initializers>)

add_library (brnnck_warnings INTERFACE)
target_compile_options (brnnck_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${brnnck_warning_flags}>)

# brnnck_strict_sources (FILE...): the same warnings for sources that share a target with the framework.
function (brnnck_strict_sources)
    set_property (SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS "${brnnck_warning_flags}")
endfunction ()

# Fused multiply-add moves 0 dB off unity and changes preset texts and hashes.
if (MSVC)
    add_compile_options (/fp:precise)
else ()
    add_compile_options (-ffp-contract=off -fno-fast-math)
endif ()

# Optimising across files runs the middle end's buffer-bound warnings once more at link time, over the framework's
# and the standard library's code as inlined into ours, where they raise alarms the compile of each file has already
# judged false. Our own code keeps them, as errors, where it is compiled.
if (CMAKE_INTERPROCEDURAL_OPTIMIZATION AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options (-Wno-stringop-overflow -Wno-stringop-overread)
endif ()
