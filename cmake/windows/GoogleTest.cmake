# GoogleTest compiled from Debian's sources with the cross compiler (the system's libraries are built for the host).
# Its own build names the GTest:: targets.
set (INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set (BUILD_GMOCK ON CACHE BOOL "" FORCE)
set (gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory (/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include (GoogleTest)
