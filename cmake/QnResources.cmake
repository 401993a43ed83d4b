# Resource scripts: compiled by the Windows resource compiler into the standard ".res" format and
# linked into the module that owns them (see platform/win/WinResource.h for how they are found).
# Type libraries: compiled from IDL to the standard type-library format, for resource scripts to
# embed as TYPELIB resources. Included by the top-level CMakeLists.txt before any subdirectory,
# so every directory can use both functions.
# The tools of the target's mingw-w64 (the toolchain file names it; 64-bit ones otherwise).
if(NOT QN_MINGW_PREFIX)
  set(QN_MINGW_PREFIX x86_64-w64-mingw32)
endif()
find_program(QN_WINDRES ${QN_MINGW_PREFIX}-windres REQUIRED)
find_program(QN_RC_PREPROCESSOR cpp REQUIRED)
find_program(QN_WIDL ${QN_MINGW_PREFIX}-widl REQUIRED)

set(QN_EMBED_TEMPLATE ${QN_ROOT}/resources/EmbedResources.cpp.in CACHE INTERNAL "")
# Every compiled type library lands here; resource scripts name them without a path.
set(QN_TYPELIB_DIR ${CMAKE_BINARY_DIR}/typelib CACHE INTERNAL "")
# The pointer size the type libraries describe: the target's (64-bit unless a toolchain says so).
if(NOT DEFINED QN_WIDL_ARCH)
  set(QN_WIDL_ARCH --win64)
endif()

# qn_add_typelib(<name> <idl> [DEPENDS <file>...])
# Compiles <idl> to ${QN_TYPELIB_DIR}/<name>.tlb (the target's layout, QN_WIDL_ARCH). The IDL may import the base
# definitions "QnOleBase.idl" (platform/com) and any IDL beside it; widl's own include files are
# not searched. Makes the target qn_typelib_<name>; a resource script embeds the library with
#   1 TYPELIB "<name>.tlb"
# when qn_embed_resources is given TYPELIBS <name>.
function(qn_add_typelib name idlfile)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  get_filename_component(idl "${idlfile}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(idldir "${idl}" DIRECTORY)
  set(tlb ${QN_TYPELIB_DIR}/${name}.tlb)
  file(MAKE_DIRECTORY ${QN_TYPELIB_DIR})
  # Every library but the stand-in of stdole itself may importlib("stdole2.tlb"): widl finds it
  # in the same folder.
  set(stdole)
  if(NOT name STREQUAL "stdole2")
    set(stdole ${QN_TYPELIB_DIR}/stdole2.tlb)
  endif()
  add_custom_command(
    OUTPUT ${tlb}
    COMMAND ${QN_WIDL} --nostdinc ${QN_WIDL_ARCH} -t -I${idldir} -I${QN_ROOT}/platform/com
            -L${QN_TYPELIB_DIR} -o ${tlb} ${idl}
    DEPENDS ${idl} ${QN_ROOT}/platform/com/QnOleBase.idl ${stdole} ${arg_DEPENDS}
    COMMENT "Compiling type library ${name}.tlb"
    VERBATIM)
  add_custom_target(qn_typelib_${name} DEPENDS ${tlb})
  # The file dependency alone does not reach a rule made in another folder: the target does, so
  # that building any one program (a fuzz target) makes stdole2.tlb first.
  if(stdole)
    add_dependencies(qn_typelib_${name} qn_typelib_stdole2)
  endif()
endfunction()

# The names of the system's stdole2.tlb, for the libraries that import it (platform/com/QnStdOle.idl).
qn_add_typelib(stdole2 ${QN_ROOT}/platform/com/QnStdOle.idl)

# qn_embed_resources(<target> <rcfile> [DEPENDS <file>...] [TYPELIBS <name>...])
# Compiles <rcfile> and links its resources into <target>. For a static library the resources go
# into every program or shared object that links it (through an object library), so each module
# built from the library carries them as its own. TYPELIBS names type libraries made by
# qn_add_typelib that the script embeds: the script is compiled again when one changes.
function(qn_embed_resources target rcfile)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;TYPELIBS")
  get_filename_component(rc "${rcfile}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rcdir "${rc}" DIRECTORY)
  get_filename_component(stem "${rc}" NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(QN_RES_NAME ${stem})
  set(QN_RES_FILE ${outdir}/${stem}.res)
  set(embed ${outdir}/${stem}_res.cpp)
  set(typelibs)
  foreach(lib IN LISTS arg_TYPELIBS)
    list(APPEND typelibs ${QN_TYPELIB_DIR}/${lib}.tlb)
  endforeach()

  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(
    OUTPUT ${QN_RES_FILE}
    COMMAND ${QN_WINDRES} --preprocessor=${QN_RC_PREPROCESSOR} -DRC_INVOKED -I${rcdir} -I${QN_ROOT}
            -I${QN_TYPELIB_DIR} -O res -i ${rc} -o ${QN_RES_FILE}
    DEPENDS ${rc} ${QN_ROOT}/resources/resource.h ${arg_DEPENDS} ${typelibs}
    COMMENT "Compiling resources ${stem}.rc"
    VERBATIM)
  configure_file(${QN_EMBED_TEMPLATE} ${embed} @ONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${QN_RES_FILE})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(objects ${target}_${stem}_res)
    add_library(${objects} OBJECT ${embed} ${QN_RES_FILE})
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${objects}>)
    add_dependencies(${target} ${objects})
    set(owner ${objects})
  else()
    target_sources(${target} PRIVATE ${embed} ${QN_RES_FILE})
    set(owner ${target})
  endif()
  foreach(lib IN LISTS arg_TYPELIBS)
    add_dependencies(${owner} qn_typelib_${lib})
  endforeach()
endfunction()
