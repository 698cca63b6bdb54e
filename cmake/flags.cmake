# Compile and link flags shared by every target.
#
# -gdwarf-4: Wine's DbgHelp reads DWARF 4, not GCC 12's default DWARF 5.
# -fno-omit-frame-pointer, -fno-optimize-sibling-calls: stack walks need
#   frame pointers and every frame.
# -fnon-call-exceptions with unwind tables: a hardware fault can be turned
#   into a C++ exception thrown from the faulting instruction.
# -msse2 -mfpmath=sse: doubles are computed as doubles. The x87 unit keeps
#   intermediates in 80-bit registers, so v * scale + 0.5 rounds differently
#   near half units (the date adders moved by a millisecond).
#   The wildcard scans (base/wildcard_places.h) keep their states in SSE2
#   vectors.
#
# The installed slotkeep::framework hands the same options (but the
# warnings) to every module built on it (cmake/install.cmake).
#
# All of it is one INTERFACE target, slotkeep_flags, that every target of
# ours links (and TinyXML and GoogleTest, built as they always were); a
# project including this tree's folders gets none of it by accident.
set(SLOTKEEP_FRAMEWORK_OPTIONS
  -msse2 -mfpmath=sse
  -gdwarf-4 -fno-omit-frame-pointer -fno-optimize-sibling-calls
  -fnon-call-exceptions -funwind-tables -fasynchronous-unwind-tables)
add_library(slotkeep_flags INTERFACE)
target_compile_options(slotkeep_flags INTERFACE
  ${SLOTKEEP_FRAMEWORK_OPTIONS}
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-invalid-offsetof>)
# No path of the building machine in a binary or its debug information:
# sources are named from the tree's root (tools/entry_host/entry_host.cpp),
# generated files from the build folder's, TinyXML's from its own folder
# (its line is in dependencies.cmake). The crash traces show those names.
# (-ffile-prefix-map covers __FILE__ as well as the debug information.)
# The compiling folder (the build folder, or the folder below it of the
# target's CMakeLists.txt, whose line comes last and which GCC then matches
# first) becomes ".": the symbol reader joins it with the relative names,
# and a trace then reads memory\allocator.cpp(267).
target_compile_options(slotkeep_flags INTERFACE
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
  -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.
  $<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:BINARY_DIR>,${CMAKE_BINARY_DIR}>>:-fdebug-prefix-map=$<TARGET_PROPERTY:BINARY_DIR>=.>)
target_compile_definitions(slotkeep_flags INTERFACE WINVER=0x0601 _WIN32_WINNT=0x0601 NOMINMAX
                           WIN32_LEAN_AND_MEAN)

# The runtime: libstdc++ linked into each module, libgcc shared. A fully
# static runtime gives each module its own unwinder, and an exception thrown
# in the DLL then ends the process when it reaches the host; with one shared
# libgcc the unwinder is common and the host catches it.
# The executable-mode arena reserves 768 + 384 MiB: executables need the
# upper half of the address space (the type is the linking target's).
target_link_options(slotkeep_flags INTERFACE -static-libstdc++ -shared-libgcc
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--large-address-aware>)

# The runtime DLLs shipped beside the DLL.
set(SLOTKEEP_RUNTIME_DLLS)
foreach(dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    find_file(path_${dll} ${dll} PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH)
    set(path "${path_${dll}}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "runtime DLL ${dll} not found")
  endif()
  list(APPEND SLOTKEEP_RUNTIME_DLLS "${path}")
endforeach()
set(runtime_copies)
foreach(path IN LISTS SLOTKEEP_RUNTIME_DLLS)
  get_filename_component(name "${path}" NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${path}" ${CMAKE_BINARY_DIR}/bin/${name}
    DEPENDS "${path}")
  list(APPEND runtime_copies ${CMAKE_BINARY_DIR}/bin/${name})
endforeach()
add_custom_target(slotkeep_runtime ALL DEPENDS ${runtime_copies})

# An executable of ours: the shared flags, and the runtime DLLs beside it
# before it runs. slotkeep_add_executable(name source... [LINK library...]).
function(slotkeep_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE slotkeep_flags ${arg_LINK})
  add_dependencies(${name} slotkeep_runtime)
endfunction()
