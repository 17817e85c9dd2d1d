# Building the programming environment's libraries with the run-time glue.
#
# fb_add_glued_module(<name> SLOTTED|SINGLE_SLOT|UNGLUED
#                     SOURCES <files...>
#                     [IMPORTS <table>]            run-time functions to bind, one name a line, # comments
#                     [EXPORTS <names...>] [EXPORTS_FILE <file>]   the library's own exports
#                     [LAYOUT X86|CONTROLLER]      handle layout profile (TargetLayout)
#                     [SHARED_HOOK]                SLOTTED: both hooks as one function
#                     [LIBS <libraries...>])
#
# Makes a shared library <name>. SLOTTED and SINGLE_SLOT generate one hidden thunk per name of the
# IMPORTS table (GlueThunks.h) and link that form of the glue and the Windows-API stand-in; the glue's
# exports (SetFBRTModule, SetFBRTTLSIndex and the two hooks; SetFBRTModule alone for SINGLE_SLOT) join
# the library's own. UNGLUED leaves the run-time functions undefined for the host process to supply
# (the controller's way); its LAYOUT defaults to CONTROLLER, the others' to X86.
#
# The library compiles with hidden visibility (mark exports with FB_EXPORT from fbglue/Export.h) and
# links with a version script of exactly the export list and -Bsymbolic, so only the listed names are
# visible and the library's calls of its own functions never leave it. Glued libraries also link with
# -z defs: a run-time function called but missing from the table fails the link.
#
# fb_glued_compile_settings(<target> [LAYOUT X86|CONTROLLER] [UNGLUED]) applies the compile settings
# alone, for an object library whose objects several glued libraries share.

function(fb_glued_compile_settings target)
  cmake_parse_arguments(ARG "UNGLUED" "LAYOUT" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT ARG_UNGLUED)
    target_compile_definitions(${target} PRIVATE FBGLUE_THUNKS=1)
  endif()
  if(NOT ARG_LAYOUT)
    set(ARG_LAYOUT X86)
    if(ARG_UNGLUED)
      set(ARG_LAYOUT CONTROLLER)
    endif()
  endif()
  if(ARG_LAYOUT STREQUAL "CONTROLLER")
    target_compile_definitions(${target} PRIVATE FBGLUE_LAYOUT_CONTROLLER=1)
  elseif(NOT ARG_LAYOUT STREQUAL "X86")
    message(FATAL_ERROR "${target}: LAYOUT must be X86 or CONTROLLER, not ${ARG_LAYOUT}")
  endif()
  target_link_libraries(${target} PRIVATE fbglue_handles)
endfunction()

# Names from a list file: one a line, blanks and # comments ignored, each checked to be a C name.
function(_fb_read_names file out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${file}: not a function name: '${line}'")
    endif()
    list(APPEND names ${line})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(fb_add_glued_module name)
  cmake_parse_arguments(ARG "SLOTTED;SINGLE_SLOT;UNGLUED;SHARED_HOOK" "IMPORTS;LAYOUT;EXPORTS_FILE"
    "SOURCES;EXPORTS;LIBS" ${ARGN})
  set(forms 0)
  foreach(form SLOTTED SINGLE_SLOT UNGLUED)
    if(ARG_${form})
      math(EXPR forms "${forms} + 1")
    endif()
  endforeach()
  if(NOT forms EQUAL 1)
    message(FATAL_ERROR "fb_add_glued_module(${name}): give exactly one of SLOTTED, SINGLE_SLOT, UNGLUED")
  endif()
  if(ARG_SHARED_HOOK AND NOT ARG_SLOTTED)
    message(FATAL_ERROR "fb_add_glued_module(${name}): SHARED_HOOK needs SLOTTED")
  endif()
  if(NOT ARG_UNGLUED AND NOT ARG_IMPORTS)
    message(FATAL_ERROR "fb_add_glued_module(${name}): a glued library needs IMPORTS")
  endif()

  add_library(${name} SHARED ${ARG_SOURCES})
  set(settings "")
  if(ARG_LAYOUT)
    list(APPEND settings LAYOUT ${ARG_LAYOUT})
  endif()
  if(ARG_UNGLUED)
    list(APPEND settings UNGLUED)
  endif()
  fb_glued_compile_settings(${name} ${settings})

  set(exports ${ARG_EXPORTS})
  if(ARG_EXPORTS_FILE)
    _fb_read_names(${ARG_EXPORTS_FILE} listed)
    list(APPEND exports ${listed})
  endif()

  if(NOT ARG_UNGLUED)
    _fb_read_names(${ARG_IMPORTS} imports)
    if(ARG_SLOTTED)
      set(macro FBGLUE_SLOTTED_THUNK)
      list(APPEND exports SetFBRTModule SetFBRTTLSIndex SetFBRTModuleHook SetFBRTTLSIndexHook)
      set(hooks fbglue_hooks)
      if(ARG_SHARED_HOOK)
        set(hooks fbglue_shared_hook)
      endif()
      target_link_libraries(${name} PRIVATE fbglue_common fbglue_slotted ${hooks})
    else()
      set(macro FBGLUE_SINGLE_SLOT_THUNK)
      list(APPEND exports SetFBRTModule)
      target_link_libraries(${name} PRIVATE fbglue_common fbglue_single)
    endif()
    set(thunks "// Generated from ${ARG_IMPORTS} by fb_add_glued_module; do not edit.\n")
    string(APPEND thunks "#include \"fbglue/GlueThunks.h\"\n\n")
    foreach(function IN LISTS imports)
      string(APPEND thunks "${macro}(${function})\n")
    endforeach()
    set(thunk_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_runtime_thunks.cpp)
    file(CONFIGURE OUTPUT ${thunk_source} CONTENT "${thunks}" @ONLY)
    target_sources(${name} PRIVATE ${thunk_source})
    target_link_libraries(${name} PRIVATE winapi)
    if(NOT VQ_FUZZ)
      # clang links no sanitizer run time into shared libraries, so -z defs cannot hold there.
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
  endif()

  list(REMOVE_DUPLICATES exports)
  set(script "{\n")
  if(exports)
    string(APPEND script "  global:\n")
    foreach(e IN LISTS exports)
      string(APPEND script "    ${e};\n")
    endforeach()
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  file(CONFIGURE OUTPUT ${version_script} CONTENT "${script}" @ONLY)
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} -Wl,-Bsymbolic)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${version_script})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
