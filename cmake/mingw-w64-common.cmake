# Shared part of the two mingw-w64 toolchain files; VUDU_MINGW_PREFIX names the target triple.
find_program(VUDU_MINGW_CC NAMES ${VUDU_MINGW_PREFIX}-gcc-posix ${VUDU_MINGW_PREFIX}-gcc REQUIRED)
find_program(VUDU_MINGW_CXX NAMES ${VUDU_MINGW_PREFIX}-g++-posix ${VUDU_MINGW_PREFIX}-g++ REQUIRED)
find_program(VUDU_MINGW_RC NAMES ${VUDU_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_C_COMPILER ${VUDU_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VUDU_MINGW_CXX})
set(CMAKE_RC_COMPILER ${VUDU_MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${VUDU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A self-contained executable: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
