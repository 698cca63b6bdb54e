# Third-party code, never kept in the tree: zlib from the mingw sysroot,
# TinyXML from Debian's source package (fetched by scripts/setup.sh into a
# cache), GoogleTest from Debian's sources.

# The static library: the DLL and the client stand-in must need no zlib1.dll
# beside them.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

if(NOT SLOTKEEP_TINYXML_DIR)
  if(DEFINED ENV{SLOTKEEP_CACHE})
    set(SLOTKEEP_TINYXML_DIR $ENV{SLOTKEEP_CACHE}/tinyxml)
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(SLOTKEEP_TINYXML_DIR $ENV{XDG_CACHE_HOME}/slotkeep/tinyxml)
  else()
    set(SLOTKEEP_TINYXML_DIR $ENV{HOME}/.cache/slotkeep/tinyxml)
  endif()
endif()
set(SLOTKEEP_TINYXML_DIR "${SLOTKEEP_TINYXML_DIR}" CACHE PATH "TinyXML source tree")
if(NOT EXISTS ${SLOTKEEP_TINYXML_DIR}/tinyxml.h)
  message(FATAL_ERROR "TinyXML sources not found in ${SLOTKEEP_TINYXML_DIR}: run scripts/setup.sh")
endif()
# Its sources sit in a cache outside the tree: named as tinyxml/<file>.
target_compile_options(slotkeep_flags INTERFACE -ffile-prefix-map=${SLOTKEEP_TINYXML_DIR}/=tinyxml/)
add_library(tinyxml STATIC
  ${SLOTKEEP_TINYXML_DIR}/tinyxml.cpp
  ${SLOTKEEP_TINYXML_DIR}/tinyxmlparser.cpp
  ${SLOTKEEP_TINYXML_DIR}/tinyxmlerror.cpp
  ${SLOTKEEP_TINYXML_DIR}/tinystr.cpp)
target_include_directories(tinyxml SYSTEM PUBLIC ${SLOTKEEP_TINYXML_DIR})
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_compile_options(tinyxml PRIVATE -w)
target_link_libraries(tinyxml PRIVATE slotkeep_flags)

set(SLOTKEEP_GTEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${SLOTKEEP_GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Built with our flags, as the tests' own code is (frame pointers in its
# frames for the crash tests' stack walks among them).
foreach(gtest_target gtest gtest_main)
  target_link_libraries(${gtest_target} PRIVATE slotkeep_flags)
endforeach()
