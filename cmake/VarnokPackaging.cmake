# Packages made by cpack from the install rules (scripts/package):
#   Linux:   a .tar.gz of the install tree (the Debian packages come from
#            debian/ through dpkg-buildpackage);
#   Windows: a .zip with the program, README.md and LICENSE.
# The packages take whatever the install rules install, so a new program
# with its own install() rule ships without a change here. The headers,
# libraries and CMake package are the component "development": on Windows
# the zip leaves them out.

# README and LICENSE: beside the program in the zip, in the documentation
# directory elsewhere.
if(WIN32)
  set(varnok_doc_destination .)
else()
  set(varnok_doc_destination ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${varnok_doc_destination})

set(CPACK_PACKAGE_NAME VarnokGameNews)
set(CPACK_PACKAGE_VENDOR "the VarnokGameNews authors")
set(CPACK_PACKAGE_CONTACT "the VarnokGameNews authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts the VARNOKGameNews.qrn news archive into a CSV report; date library with DATEMATH")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# The build tree's own files never go into a source package.
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # VarnokGameNews-VERSION-win32.zip (win64 for a 64-bit build).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  # Every component but the development files, as one archive.
  get_cmake_property(varnok_components COMPONENTS)
  list(REMOVE_ITEM varnok_components development)
  set(CPACK_COMPONENTS_ALL ${varnok_components})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # One top directory, VarnokGameNews-VERSION-win32/, as without components.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # The .tar.gz of the install tree. The Debian packages are built by
  # dpkg-buildpackage from debian/ (scripts/package).
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
