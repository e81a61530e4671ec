# Cross-builds the Windows viewer on Linux with Debian's mingw-w64 (x86-64).
# The posix thread model is used so the C++ standard thread facilities are
# available; winpthread is linked statically so the program needs no extra DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VUDU_MINGW_PREFIX x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
