# Debian packages from the tree (cpack -G DEB in the build folder): libsorn1 (the library),
# libsorn-dev (headers, CMake package, pkg-config file) and sornctl (the tool, its manual
# page), each with its copyright file and changelog. The library's package has no
# maintainer scripts: dpkg's ldconfig trigger runs ldconfig, so a removed package leaves
# nothing behind. sornctl uses the library's private interface and so needs exactly its
# version; other dependencies come from the shared objects' package data.
if(WIN32)
  return()
endif()
include(cmake/SornRelease.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorn)
set(CPACK_PACKAGE_VENDOR "sorn developers")
set(CPACK_PACKAGE_CONTACT "sorn developers <sorn-dev@sorn.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development sornctl)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(sorn_library_package "libsorn${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${sorn_library_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsorn-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SORNCTL_PACKAGE_NAME sornctl)
set(CPACK_DEBIAN_SORNCTL_PACKAGE_SECTION utils)

# A synopsis line, then the extended description (lines of at most 80 columns); CPack
# indents it.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "service library of a desktop weather program
The library a desktop weather program loads for web access (fetching, posting,
downloading with a CRC-32, a connectivity probe), per-user persistence in one
INI store (application data, settings, start-up mode, the user profile with a
protected credential digest, notice check boxes, display units) and diagnostic
tracing to a debug socket and rolling log files.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "service library of a desktop weather program - development files
The headers declaring every export and record of libsorn, the CMake package
(find_package(sorn)) and the pkg-config file (sorn) for building a host of the
library.")
set(CPACK_DEBIAN_SORNCTL_DESCRIPTION "command-line host of the sorn service library
sornctl drives every export family of libsorn from the shell: the store's
application data, settings and start-up mode, the user profile, notices and
display units, downloads with a progress bar, queries and posts, the
connectivity probe, and the trace and debugger output. Getters print the value
alone and every command takes --json, for scripts.")

# The library package: ldconfig by trigger, its shlibs file, and Depends computed by
# dpkg-shlibdeps at packaging time (sornDebianDepends.cmake).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(sorn_debian "${PROJECT_BINARY_DIR}/debian")
file(WRITE "${sorn_debian}/library/triggers" "activate-noawait ldconfig\n")
file(WRITE "${sorn_debian}/library/shlibs"
  "libsorn ${PROJECT_VERSION_MAJOR} ${sorn_library_package} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  "${sorn_debian}/library/triggers;${sorn_debian}/library/shlibs")
set(SORN_LIBRARY_FILE "$<TARGET_FILE:sorn>")
configure_file(cmake/sornDebianDepends.cmake.in "${sorn_debian}/depends.cmake.in" @ONLY)
file(GENERATE OUTPUT "${sorn_debian}/depends.cmake" INPUT "${sorn_debian}/depends.cmake.in")
set(CPACK_PROJECT_CONFIG_FILE "${sorn_debian}/depends.cmake")

# sornctl: exactly this version of the library (CPack writes "libsorn1 (= VERSION)"),
# found in the build tree while dpkg-shlibdeps reads the tool.
set(CPACK_COMPONENT_SORNCTL_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}")

# Each package's copyright file and changelog (a native package's: changelog.gz).
configure_file(cmake/copyright.in "${sorn_debian}/copyright" @ONLY)
configure_file(cmake/changelog.in "${sorn_debian}/changelog" @ONLY)
add_custom_command(OUTPUT "${sorn_debian}/changelog.gz"
  COMMAND gzip -9nc "${sorn_debian}/changelog" > "${sorn_debian}/changelog.gz"
  DEPENDS "${sorn_debian}/changelog")
add_custom_target(sorn_debian_changelog ALL DEPENDS "${sorn_debian}/changelog.gz")
set(sorn_packages ${sorn_library_package} libsorn-dev sornctl)
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL sorn_packages)
  install(FILES "${sorn_debian}/copyright" "${sorn_debian}/changelog.gz"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
include(CPack)
