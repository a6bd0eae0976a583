# Cross-build of the whole module for 64-bit Windows: Debian's clang and lld against the MinGW-w64 12 headers and
# libraries, GCC 12's C++ library, and libpng and libjpeg built the same way (prepare-sysroot.sh readies them under
# BRNNCK_WINDOWS_SYSROOT). The results run under Wine.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR AMD64)
set (CMAKE_C_COMPILER clang-19)
set (CMAKE_CXX_COMPILER clang++-19)
set (CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set (CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set (CMAKE_CROSSCOMPILING_EMULATOR wine)

if (NOT BRNNCK_WINDOWS_SYSROOT)
    set (BRNNCK_WINDOWS_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../.deps/windows-sysroot")
endif ()
get_filename_component (BRNNCK_WINDOWS_SYSROOT "${BRNNCK_WINDOWS_SYSROOT}" ABSOLUTE)
set (BRNNCK_WINDOWS_SYSROOT "${BRNNCK_WINDOWS_SYSROOT}" CACHE PATH "What prepare-sysroot.sh readied")
set (BRNNCK_WINDOWS_CROSS ON)
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRNNCK_WINDOWS_SYSROOT)

set (brnnck_gcc /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
set (brnnck_mingw "${BRNNCK_WINDOWS_SYSROOT}/mingw/usr")
set (brnnck_prefix "${BRNNCK_WINDOWS_SYSROOT}/prefix")

# The newer MinGW headers come before Debian 12's own, which still give zlib's. The target is named in the flags as
# well, for the build steps that run the compiler by hand with them.
set (CMAKE_C_FLAGS_INIT "--target=x86_64-w64-mingw32 -nostdlibinc -idirafter ${brnnck_mingw}/share/mingw-w64/include \
-idirafter /usr/x86_64-w64-mingw32/include -isystem ${brnnck_prefix}/include -DNTDDI_VERSION=0x0A000006")
# GCC's C++ library keeps its thread-locals emulated; the objects that share them must agree.
set (CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -femulated-tls -isystem ${brnnck_gcc}/include/c++ \
-isystem ${brnnck_gcc}/include/c++/x86_64-w64-mingw32")
foreach (kind EXE SHARED MODULE)
    set (CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld-19 -static -pthread -L${brnnck_gcc} \
-B${brnnck_mingw}/x86_64-w64-mingw32/lib -L${brnnck_mingw}/x86_64-w64-mingw32/lib -L${brnnck_prefix}/lib")
endforeach ()

set (CMAKE_FIND_ROOT_PATH "${brnnck_prefix}" /usr/x86_64-w64-mingw32)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
