# cmake --install: the library, its header, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)
install(TARGETS sorn EXPORT sornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sorn)
install(DIRECTORY include/sorn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
if(TARGET sornctl)
  install(TARGETS sornctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(EXPORT sornTargets NAMESPACE sorn:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn)
configure_package_config_file(cmake/sornConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sornConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sornConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/sornConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sorn)
configure_file(cmake/sorn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sorn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
