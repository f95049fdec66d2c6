# cmake --install: the library, its header, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)
# Components: library (the shared object), development (headers, link name, the CMake and
# pkg-config files) and sornctl; the Debian packages are cut along them.
install(TARGETS sorn EXPORT sornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sorn COMPONENT development)
install(DIRECTORY include/sorn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")
if(TARGET sornctl)
  install(TARGETS sornctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sornctl)
  if(TARGET sornctl_manual)
    install(FILES ${PROJECT_BINARY_DIR}/tools/sornctl/sornctl.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sornctl)
  endif()
endif()
install(EXPORT sornTargets NAMESPACE sorn:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn
  COMPONENT development)
configure_package_config_file(cmake/sornConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sornConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sornConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/sornConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn COMPONENT development)
# The pkg-config file finds the prefix from its own folder, so that it holds after
# `cmake --install --prefix`, for any library folder depth (lib, lib64, lib/<multiarch>).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SORN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(SORN_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(SORN_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH sorn_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" sorn_pc_up "${sorn_pc_up}")
  set(SORN_PC_PREFIX "\${pcfiledir}/${sorn_pc_up}")
  set(SORN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(SORN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/sorn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sorn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
