# The exported names live once, in include/sorn/exports.list; the ELF version script
# and the Windows .def file are both made from it.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/sorn/exports.list SORN_EXPORTS REGEX "^[A-Za-z_]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/sorn/exports.list)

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
    file(WRITE ${map} "SORN_${PROJECT_VERSION_MAJOR} {\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
