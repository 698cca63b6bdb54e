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
set(tinyxml_sources tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.cpp)
list(TRANSFORM tinyxml_sources PREPEND ${SLOTKEEP_TINYXML_DIR}/ OUTPUT_VARIABLE tinyxml_paths)
# Built as C++17, where std::string's storage is allocated by the standard
# library's own code, never inline in the parser's: the parser's objects
# then call operator new only for its nodes, which the copies below take
# from the parse's arena (xml/xml_parse_arena.h).
add_library(tinyxml_objects OBJECT ${tinyxml_paths})
set_target_properties(tinyxml_objects PROPERTIES CXX_STANDARD 17)
target_include_directories(tinyxml_objects SYSTEM PUBLIC ${SLOTKEEP_TINYXML_DIR})
target_compile_definitions(tinyxml_objects PUBLIC TIXML_USE_STL)
target_compile_options(tinyxml_objects PRIVATE -w)
target_link_libraries(tinyxml_objects PRIVATE slotkeep_flags)
set(tinyxml_redirected_dir ${CMAKE_BINARY_DIR}/tinyxml-redirected)
set(tinyxml_redirected)
foreach(source IN LISTS tinyxml_sources)
  list(APPEND tinyxml_redirected ${tinyxml_redirected_dir}/${source}${CMAKE_CXX_OUTPUT_EXTENSION})
endforeach()
add_custom_command(OUTPUT ${tinyxml_redirected}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/redirect-parser-heap.sh ${CMAKE_OBJCOPY} ${CMAKE_OBJDUMP} ${CMAKE_NM}
          ${tinyxml_redirected_dir} $<TARGET_OBJECTS:tinyxml_objects>
  DEPENDS tinyxml_objects $<TARGET_OBJECTS:tinyxml_objects> ${CMAKE_SOURCE_DIR}/scripts/redirect-parser-heap.sh
  COMMENT "Giving the XML parser's objects the parse arena's new and delete"
  COMMAND_EXPAND_LISTS VERBATIM)
set_source_files_properties(${tinyxml_redirected} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(tinyxml STATIC ${tinyxml_redirected})
set_target_properties(tinyxml PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(tinyxml SYSTEM PUBLIC ${SLOTKEEP_TINYXML_DIR})
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)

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
