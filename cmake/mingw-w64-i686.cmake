# Cross-building the add-in for 32-bit Outlook with Debian's mingw-w64 (32-bit, POSIX threads):
#   cmake -S . -B build-windows/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The platform headers then include the SDK headers that mingw-w64 ships, and the programs link
# against the system DLLs; the C++ runtime is linked statically, so the modules import nothing
# but Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The type libraries describe 32-bit pointers.
set(QN_WIDL_ARCH --win32)

set(QN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows' programs run here under Wine.
find_program(QN_WINE wine)
if(QN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QN_WINE})
endif()
