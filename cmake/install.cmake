# What `cmake --install` puts in the prefix, and the `dist` target that zips
# it: what a host needs (the DLLs, the C header, the import library), what
# a module author needs besides (the framework's headers and its static
# library, the host client's import library), a CMake package for both, and
# the licence texts. Nothing else: no tests, no benchmarks.
#
#   bin/      slotkeep.dll, hostclient.dll, the runtime DLLs, entry_host.exe,
#             archive_tool.exe (module authors pack the archives the
#             framework reads, their message catalogues among them, with it),
#             catalogue_tool.exe (for translators)
#   lib/      import libraries, libslotkeep_framework.a, cmake/slotkeep/
#   include/  slotkeep.h; slotkeep/<area>/*.h as they sit in the tree, so
#             their own #include "base/..." lines resolve against include/slotkeep
#             (host/ among them: the client library's contract, which the
#             core's headers include)
#   share/doc/slotkeep/  README, LICENSE, THIRD-PARTY-NOTICES, third-party/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SLOTKEEP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/slotkeep)

install(TARGETS slotkeep entry_host archive_tool catalogue_tool
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET hostclient)
  install(TARGETS hostclient
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
# Module authors: the framework's C++ headers declare what only this archive
# defines (the DLL exports plain C functions), so the headers are of no use
# without it.
install(TARGETS slotkeep_framework ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${SLOTKEEP_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/dll/slotkeep.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(area IN LISTS SLOTKEEP_AREAS)
  file(GLOB area_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${area}/*.h)
  if(area_headers)
    install(FILES ${area_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/slotkeep/${area})
  endif()
endforeach()

# The package. The import libraries' names follow the toolchain's rule.
set(SLOTKEEP_IMPORT_LIBRARY ${CMAKE_IMPORT_LIBRARY_PREFIX}slotkeep${CMAKE_IMPORT_LIBRARY_SUFFIX})
set(SLOTKEEP_HOSTCLIENT_IMPORT_LIBRARY ${CMAKE_IMPORT_LIBRARY_PREFIX}hostclient${CMAKE_IMPORT_LIBRARY_SUFFIX})
set(SLOTKEEP_FRAMEWORK_LIBRARY ${CMAKE_STATIC_LIBRARY_PREFIX}slotkeep_framework${CMAKE_STATIC_LIBRARY_SUFFIX})
set(SLOTKEEP_RUNTIME_NAMES slotkeep.dll hostclient.dll)
foreach(path IN LISTS SLOTKEEP_RUNTIME_DLLS)
  get_filename_component(name "${path}" NAME)
  list(APPEND SLOTKEEP_RUNTIME_NAMES ${name})
endforeach()
# The framework's headers include <windows.h> and expect the definitions the
# framework itself was built with.
get_directory_property(SLOTKEEP_FRAMEWORK_DEFINITIONS COMPILE_DEFINITIONS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/slotkeepConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/slotkeepConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/slotkeepConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/slotkeepConfig.cmake
              ${CMAKE_BINARY_DIR}/package/slotkeepConfigVersion.cmake
        DESTINATION ${SLOTKEEP_PACKAGE_DIR})

# Licences: ours, a notice naming what ships from others, and those
# components' full copyright texts as the machine's packages carry them.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
add_dependencies(dist slotkeep entry_host archive_tool catalogue_tool slotkeep_framework slotkeep_runtime)
