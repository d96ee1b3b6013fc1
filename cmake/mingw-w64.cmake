# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# compilers, for std::thread). The Windows libraries built by scripts/windows.sh
# (Qt, QCoro, QtKeychain, SQLite, GoogleTest, cpp-httplib) live under the prefix
# given by VELMORA_WINDOWS_PREFIX (environment or cache variable).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELMORA_WINDOWS_PREFIX AND DEFINED ENV{VELMORA_WINDOWS_PREFIX})
  set(VELMORA_WINDOWS_PREFIX "$ENV{VELMORA_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(VELMORA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${VELMORA_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${VELMORA_WINDOWS_PREFIX}")
endif()
# Programs (moc, rcc, the host's Qt tools) come from the build machine; libraries,
# headers and CMake packages only from the Windows side.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
