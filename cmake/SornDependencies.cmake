# Libraries made for the job, found from the system's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(NOT WIN32)
  find_package(CURL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  # libisal's CRC-32 kernel: a dependency of the library only when asked for (the default).
  if(SORN_USE_ISAL)
    find_path(ISAL_INCLUDE_DIR isa-l/crc.h)
    find_library(ISAL_LIBRARY isal)
    if(NOT ISAL_INCLUDE_DIR OR NOT ISAL_LIBRARY)
      message(FATAL_ERROR "SORN_USE_ISAL is ON but libisal was not found (Debian: libisal-dev); "
        "install it or configure with -DSORN_USE_ISAL=OFF for the built-in CRC-32")
    endif()
    add_library(sorn_isal INTERFACE)
    target_include_directories(sorn_isal INTERFACE ${ISAL_INCLUDE_DIR})
    target_link_libraries(sorn_isal INTERFACE ${ISAL_LIBRARY})
    target_compile_definitions(sorn_isal INTERFACE SORN_HAVE_ISAL)
    message(STATUS "CRC-32: libisal (${ISAL_LIBRARY})")
  else()
    message(STATUS "CRC-32: built-in (SORN_USE_ISAL is OFF)")
  endif()

  # sornctl's command line and JSON output.
  find_package(CLI11 CONFIG QUIET)
  if(NOT CLI11_FOUND)
    message(FATAL_ERROR "sornctl needs CLI11 (Debian: libcli11-dev), found no CLI11Config.cmake; "
      "set CLI11_DIR to its folder")
  endif()
  find_package(nlohmann_json 3 CONFIG QUIET)
  if(NOT nlohmann_json_FOUND)
    message(FATAL_ERROR "sornctl needs nlohmann-json 3 (Debian: nlohmann-json3-dev), found no "
      "nlohmann_jsonConfig.cmake; set nlohmann_json_DIR to its folder")
  endif()
endif()
# The Windows tests build GoogleTest from its sources (tests/wine).
if((SORN_BUILD_TESTS OR SORN_BUILD_BENCH) AND NOT WIN32)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)  # loopback test servers
  find_package(OpenSSL REQUIRED)  # their test certificates
endif()
if(SORN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
