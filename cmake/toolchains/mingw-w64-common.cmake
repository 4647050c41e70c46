# Shared part of the mingw-w64 cross toolchains (Debian's g++-mingw-w64-* packages).
# The including file sets VARNOK_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR.
#
# The posix thread flavour of the compilers is used: GoogleTest needs
# std::mutex, which the win32 flavour of GCC 12 lacks. The program itself
# starts no thread; what it uses of winpthread is linked in statically.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VARNOK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOK_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${VARNOK_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
