# The exported names live once, in include/sorn/exports.list; the ELF version script
# and the Windows .def file are both made from it.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/sorn/exports.list SORN_EXPORTS REGEX "^[A-Za-z_]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/sorn/exports.list)
# POSIX: the internals sornctl reaches, in a version node named for this exact version.
set(sorn_private_list ${PROJECT_SOURCE_DIR}/tools/sornctl/private_exports.list)
file(STRINGS ${sorn_private_list} SORN_PRIVATE_EXPORTS REGEX "^[A-Za-z_]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sorn_private_list})

function(sorn_export_only_api target)
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/sorn.def")
    list(JOIN SORN_EXPORTS "\n  " body)
    file(WRITE ${def} "LIBRARY sorn\nEXPORTS\n  ${body}\n")
    target_sources(${target} PRIVATE ${def})
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")  # sorn.dll, sorn.dll.a
  else()
    set(map "${CMAKE_CURRENT_BINARY_DIR}/sorn.map")
    list(JOIN SORN_EXPORTS ";\n    " body)
    # An exact name is quoted; a glob (with "*") is matched against demangled names.
    list(TRANSFORM SORN_PRIVATE_EXPORTS REPLACE "^([^*]+)$" "\"\\1\"" OUTPUT_VARIABLE private)
    list(JOIN private ";\n      " private)
    file(WRITE ${map} "SORN_${PROJECT_VERSION_MAJOR} {\n  global:\n    ${body};\n  local: *;\n};\n"
      "SORN_PRIVATE_${PROJECT_VERSION} {\n  global:\n    extern \"C++\" {\n      ${private};\n    };\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
    # The map alone decides what is exported: the core it wraps is compiled without hiding,
    # so that the private node can name internals.
    set_target_properties(sorn_core PROPERTIES CXX_VISIBILITY_PRESET default
      C_VISIBILITY_PRESET default)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
