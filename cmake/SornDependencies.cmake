# Libraries made for the job, found from the system's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(NOT WIN32)
  find_package(CURL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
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
else()
  # sornctl.exe: CLI11 and nlohmann-json are header-only, so the host's copies serve the cross
  # compiler too. Only those two folders are copied into the build tree and put on the include
  # path: the rest of the host's headers never reach the target's compiler.
  set(SORN_HEADER_ONLY_SOURCE /usr/include CACHE PATH
    "Folder holding CLI/ and nlohmann/ of the header-only libraries for sornctl.exe")
  set(sorn_header_only_dir ${CMAKE_BINARY_DIR}/header_only)
  foreach(entry IN ITEMS "CLI11::CLI11|CLI|CLI.hpp" "nlohmann_json::nlohmann_json|nlohmann|json.hpp")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 folder)
    list(GET parts 2 header)
    if(NOT EXISTS ${SORN_HEADER_ONLY_SOURCE}/${folder}/${header})
      message(FATAL_ERROR "sornctl.exe needs ${folder}/${header} in SORN_HEADER_ONLY_SOURCE "
        "(${SORN_HEADER_ONLY_SOURCE}; Debian: libcli11-dev, nlohmann-json3-dev)")
    endif()
    file(COPY ${SORN_HEADER_ONLY_SOURCE}/${folder} DESTINATION ${sorn_header_only_dir})
    if(NOT TARGET ${target})
      add_library(${target} INTERFACE IMPORTED)
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
        ${sorn_header_only_dir})
    endif()
  endforeach()
endif()
# The Windows tests build GoogleTest from its sources (tests/wine).
if((SORN_BUILD_TESTS OR SORN_BUILD_BENCH) AND NOT WIN32)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)  # loopback test servers
  find_package(OpenSSL REQUIRED)  # their test certificates
endif()
# The CRC-32 kernels are pinned against zlib in the tests of both builds (static for Windows).
# The Windows tests also build GoogleTest from its sources; without these the cross build
# goes on without its tests.
set(SORN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(SORN_BUILD_TESTS)
  set(ZLIB_USE_STATIC_LIBS ON)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(ZLIB REQUIRED)
  else()
    find_package(ZLIB)
    if(NOT ZLIB_FOUND OR NOT EXISTS ${SORN_GOOGLETEST_SOURCE}/CMakeLists.txt)
      message(STATUS "The Windows tests are not built: they need GoogleTest's sources and "
                     "zlib for the target (Debian: googletest, libz-mingw-w64-dev)")
      set(SORN_BUILD_TESTS OFF)
    endif()
  endif()
endif()
if(SORN_BUILD_BENCH AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
  # The library computes CRC-32 with its own kernels and never links libisal; the CRC-32
  # benchmark shows libisal's speed beside them when it is installed.
  find_path(ISAL_INCLUDE_DIR isa-l/crc.h)
  find_library(ISAL_LIBRARY isal)
  if(ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
    add_library(sorn_isal INTERFACE)
    target_include_directories(sorn_isal INTERFACE ${ISAL_INCLUDE_DIR})
    target_link_libraries(sorn_isal INTERFACE ${ISAL_LIBRARY})
    target_compile_definitions(sorn_isal INTERFACE SORN_HAVE_ISAL)
    message(STATUS "CRC-32 benchmark: libisal (${ISAL_LIBRARY}) as the reference")
  else()
    message(STATUS "CRC-32 benchmark: no libisal, shown without its reference")
  endif()
endif()
