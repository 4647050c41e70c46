# Settings of the Windows builds: mingw-w64 cross builds from Linux, whose tests
# run under Wine.

enable_language(RC)

# The executables import from system DLLs only (KERNEL32, msvcrt, OLEAUT32):
# the GCC runtime and the C++ library are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
  # ctest starts every Windows executable through Wine, and so does the test
  # discovery after each test program is linked: building the tests needs a
  # Wine prefix (scripts/test-windows makes one first).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine-run)
endif()

# GoogleTest for the target, built from the sources of Debian's googletest
# package. Only what the tests link is built.
if(VARNOK_BUILD_TESTS OR VARNOK_WINDOWS_END_TO_END)
  set(VARNOK_GOOGLETEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest sources, built for the target")
  if(NOT EXISTS ${VARNOK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VARNOK_GOOGLETEST_SOURCE_DIR}: "
                        "install Debian's googletest package (scripts/install-windows-deps)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VARNOK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  # find_package(GTest) finds the targets just made instead of the host's.
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
       "# GoogleTest is built from source in this build tree.\n")
endif()

# Every source of the project that includes windows.h gets it without its
# rarely used parts, and without the min and max macros that would break
# std::min and std::max. (GoogleTest, added above, keeps its own settings.)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
