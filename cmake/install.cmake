# What `cmake --install` puts in the prefix, and the `dist` target that zips
# it: what a host needs (the DLLs, the C header, the import library), what
# a module author needs besides (the framework's headers and its static
# library, the host client's import library), a CMake package for both, and
# the licence texts. Nothing else: no tests, no benchmarks.
#
#   bin/      slotkeep.dll, hostclient.dll, the runtime DLLs, entry_host.exe,
#             archive_tool.exe (module authors pack the archives the
#             framework reads, their message catalogues among them, with it),
#             catalogue_tool.exe (for translators); each of our binaries
#             stripped, its debug information beside it in <name>.debug
#   lib/      import libraries, slotkeep.def (the DLL's exports, for tools
#             that make their own import library), libslotkeep_framework.a
#             (TinyXML and zlib inside), cmake/slotkeep/ (the package and
#             the i686 toolchain file)
#   include/  slotkeep.h; slotkeep/<area>/*.h as they sit in the tree, so
#             their own #include "base/..." lines resolve against include/slotkeep
#             (host/ among them: the client library's contract, which the
#             core's headers include), and zlib's two headers, which the
#             archive layer's include
#   share/doc/slotkeep/  README, LICENSE, THIRD-PARTY-NOTICES, third-party/,
#             html/ (the API reference of slotkeep.h)
#   share/slotkeep/examples/module/  the module example: source and CMake
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SLOTKEEP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/slotkeep)

# slotkeep, hostclient and slotkeep_framework are the package's targets
# (slotkeep::slotkeep, slotkeep::hostclient, slotkeep::framework: see
# slotkeepConfig.cmake.in), written by install(EXPORT) below.
install(TARGETS slotkeep hostclient EXPORT slotkeepTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS entry_host archive_tool catalogue_tool
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${SLOTKEEP_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/dll/slotkeep.def DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Our binaries ship stripped, each with its debug information in
# <name>.debug beside it, found through the .gnu_debuglink the strip
# leaves: the symbol reader of the crash handling loads it from the
# module's folder (measured under Wine: file and line come back as with the
# information inside; without the file they are unknown).
set(SLOTKEEP_SHIPPED_BINARIES slotkeep.dll entry_host.exe archive_tool.exe catalogue_tool.exe)
if(TARGET hostclient)
  list(APPEND SLOTKEEP_SHIPPED_BINARIES hostclient.dll)
endif()
install(CODE "
  foreach(name ${SLOTKEEP_SHIPPED_BINARIES})
    set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${name}\")
    file(REMOVE \"\${binary}.debug\")
    execute_process(COMMAND ${CMAKE_OBJCOPY} --only-keep-debug \"\${binary}\" \"\${binary}.debug\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-debug \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=\${name}.debug \${name}
                    WORKING_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# Module authors: the framework's C++ headers declare what only this archive
# defines (the DLL exports plain C functions), so the headers are of no use
# without it. It ships whole: TinyXML's and zlib's objects are added to the
# installed copy, so that linking it needs nothing but system libraries.
set(SLOTKEEP_FRAMEWORK_LIBRARY ${CMAKE_STATIC_LIBRARY_PREFIX}slotkeep_framework${CMAKE_STATIC_LIBRARY_SUFFIX})
install(TARGETS slotkeep_framework EXPORT slotkeepTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(ZLIB_LIBRARY_RELEASE)
  set(SLOTKEEP_ZLIB_ARCHIVE ${ZLIB_LIBRARY_RELEASE})
else()
  set(SLOTKEEP_ZLIB_ARCHIVE ${ZLIB_LIBRARY})
endif()
install(CODE "
  set(archive \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${SLOTKEEP_FRAMEWORK_LIBRARY}\")
  set(scratch \"${CMAKE_BINARY_DIR}/install-merge\")
  foreach(part \"$<TARGET_FILE:tinyxml>\" \"${SLOTKEEP_ZLIB_ARCHIVE}\")
    file(REMOVE_RECURSE \"\${scratch}\")
    file(MAKE_DIRECTORY \"\${scratch}\")
    execute_process(COMMAND ${CMAKE_AR} x \"\${part}\" WORKING_DIRECTORY \"\${scratch}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB objects \"\${scratch}/*\")
    execute_process(COMMAND ${CMAKE_AR} rs \"\${archive}\" \${objects} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(REMOVE_RECURSE \"\${scratch}\")")

install(FILES ${CMAKE_SOURCE_DIR}/dll/slotkeep.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# archive/deflate_stream.h includes <zlib.h>: the headers of the zlib
# inside the framework's archive.
get_target_property(zlib_include_dirs ZLIB::ZLIB INTERFACE_INCLUDE_DIRECTORIES)
find_file(SLOTKEEP_ZLIB_HEADER zlib.h PATHS ${zlib_include_dirs} NO_DEFAULT_PATH)
find_file(SLOTKEEP_ZCONF_HEADER zconf.h PATHS ${zlib_include_dirs} NO_DEFAULT_PATH)
install(FILES ${SLOTKEEP_ZLIB_HEADER} ${SLOTKEEP_ZCONF_HEADER}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/slotkeep)
foreach(area IN LISTS SLOTKEEP_AREAS)
  file(GLOB area_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${area}/*.h)
  if(area_headers)
    install(FILES ${area_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/slotkeep/${area})
  endif()
endforeach()

# The package: the exported targets, and what the installed ones hand to
# the code built on them, which the build's own targets get from
# slotkeep_flags and the layers instead.
# C++ programs link the runtime as the SDK's modules do: libstdc++ inside
# (no libstdc++ DLL ships), libgcc shared (one unwinder, so exceptions cross
# between the DLL and the program).
set(SLOTKEEP_CXX_RUNTIME_OPTIONS
  $<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:CXX>:-static-libstdc++>>
  $<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:CXX>:-shared-libgcc>>)
target_link_options(slotkeep INTERFACE ${SLOTKEEP_CXX_RUNTIME_OPTIONS})
target_link_options(hostclient INTERFACE ${SLOTKEEP_CXX_RUNTIME_OPTIONS})
# The framework's headers include <windows.h> and expect the definitions the
# framework itself was built with, and its crash handling the options
# (but the warnings) of cmake/flags.cmake.
get_target_property(SLOTKEEP_FRAMEWORK_DEFINITIONS slotkeep_flags INTERFACE_COMPILE_DEFINITIONS)
target_compile_definitions(slotkeep_framework INTERFACE $<INSTALL_INTERFACE:${SLOTKEEP_FRAMEWORK_DEFINITIONS}>)
target_compile_features(slotkeep_framework INTERFACE cxx_std_20)
foreach(option IN LISTS SLOTKEEP_FRAMEWORK_OPTIONS)
  target_compile_options(slotkeep_framework INTERFACE $<INSTALL_INTERFACE:${option}>)
endforeach()
# The system libraries the framework calls (the default ones of the
# toolchain among them, named so that no default is relied on); comctl32 is
# loaded at its first use.
foreach(library hostclient dbghelp gdi32 user32 advapi32 kernel32)
  target_link_libraries(slotkeep_framework INTERFACE $<INSTALL_INTERFACE:${library}>)
endforeach()
# The catalogue reader's unit is pulled into every module (it connects the
# reader as the module loads, so that an adopter reads its owner's
# catalogue with no call of its own); an executable gets the upper half of
# the address space, which the memory system's executable mode reserves.
target_link_options(slotkeep_framework INTERFACE ${SLOTKEEP_CXX_RUNTIME_OPTIONS}
  $<INSTALL_INTERFACE:-Wl,-u,_slotkeep_catalogue_reader>
  $<INSTALL_INTERFACE:$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--large-address-aware>>)
install(EXPORT slotkeepTargets NAMESPACE slotkeep:: FILE slotkeepTargets.cmake
        DESTINATION ${SLOTKEEP_PACKAGE_DIR})
set(SLOTKEEP_RUNTIME_NAMES slotkeep.dll hostclient.dll)
foreach(path IN LISTS SLOTKEEP_RUNTIME_DLLS)
  get_filename_component(name "${path}" NAME)
  list(APPEND SLOTKEEP_RUNTIME_NAMES ${name})
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/slotkeepConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/slotkeepConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/slotkeepConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/slotkeepConfig.cmake
              ${CMAKE_BINARY_DIR}/package/slotkeepConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
        DESTINATION ${SLOTKEEP_PACKAGE_DIR})

# The module example, built against the installed SDK by the consumer test.
install(FILES ${CMAKE_SOURCE_DIR}/examples/module/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/module/example_module.h
              ${CMAKE_SOURCE_DIR}/examples/module/example_module.cpp
              ${CMAKE_SOURCE_DIR}/examples/module/example_host.cpp
        DESTINATION ${CMAKE_INSTALL_DATADIR}/slotkeep/examples/module)

# Licences: ours, a notice naming what ships from others, and those
# components' full copyright texts as the machine's packages carry them.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The API reference of slotkeep.h (the docs target).
install(DIRECTORY ${CMAKE_BINARY_DIR}/docs/html DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(third_party
  zlib libz-mingw-w64-dev
  libgcc gcc-mingw-w64-i686-posix-runtime
  libstdc++ g++-mingw-w64-i686-posix
  mingw-w64 mingw-w64-i686-dev)
while(third_party)
  list(POP_FRONT third_party component package)
  install(FILES /usr/share/doc/${package}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/third-party RENAME ${component}.copyright)
endwhile()
install(FILES ${SLOTKEEP_TINYXML_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/third-party RENAME tinyxml.copyright)

# `make dist`: the installed tree as build/dist/slotkeep-<version>-win32.zip,
# one top folder of that name inside.
set(SLOTKEEP_DIST_NAME slotkeep-${PROJECT_VERSION}-win32)
set(dist_stage ${CMAKE_BINARY_DIR}/dist/stage)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_stage} ${CMAKE_BINARY_DIR}/dist/${SLOTKEEP_DIST_NAME}.zip
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${dist_stage}/${SLOTKEEP_DIST_NAME}
  COMMAND ${CMAKE_COMMAND} -E chdir ${dist_stage}
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/dist/${SLOTKEEP_DIST_NAME}.zip --format=zip
          ${SLOTKEEP_DIST_NAME}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_stage}
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${CMAKE_BINARY_DIR}/dist/${SLOTKEEP_DIST_NAME}.zip"
  VERBATIM)
add_dependencies(dist slotkeep entry_host archive_tool catalogue_tool slotkeep_framework slotkeep_runtime docs)
