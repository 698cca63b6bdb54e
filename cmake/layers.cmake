# One library per folder of layers.txt, linked to exactly the folders its
# line names: the table of includes is also the link graph.
#
#   slotkeep_layer_<folder>             STATIC (INTERFACE for a folder of
#                                       headers only), PUBLIC links: its
#                                       line's folders
#   slotkeep_layer_<folder>_objects     its objects, which slotkeep_framework
#                                       gathers into the one archive that
#                                       ships
#   slotkeep_layer_<folder>_link_check  a DLL of the whole folder and nothing
#                                       but its line: a PE image resolves
#                                       every symbol at link time, so a use
#                                       of a folder the line does not name
#                                       fails the build, the symbol named (a
#                                       static archive alone never fails for
#                                       a missing symbol)

# What a folder needs from outside the tree, by folder.
set(SLOTKEEP_LAYER_EXTERNALS_diagnostics dbghelp)   # stack walks, symbols, dumps
set(SLOTKEEP_LAYER_EXTERNALS_archive ZLIB::ZLIB)    # raw deflate
set(SLOTKEEP_LAYER_EXTERNALS_xml tinyxml)
# host/ is the client library's contract and stays include-only (the
# client library includes it itself); its implementation, hostclient.dll,
# is linked by the folder that calls it. A target with
# SLOTKEEP_TESTING_CLIENT set (the tests that script the storage service)
# gets the testing variant of the client library, every other the shipped
# one; never both, which would be two clients' states.
set(SLOTKEEP_LAYER_EXTERNALS_core
  $<IF:$<BOOL:$<TARGET_PROPERTY:SLOTKEEP_TESTING_CLIENT>>,hostclient_testing,hostclient>)

# Reads layers.txt into SLOTKEEP_LAYER_<folder> (the folders it names, or
# "-") and SLOTKEEP_LAYER_FOLDERS (every folder, in the table's order).
function(slotkeep_read_layers)
  file(STRINGS ${CMAKE_SOURCE_DIR}/layers.txt lines)
  set(folders)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields folder)
    # "-" stays in the list: an empty value would unset the variable.
    set(SLOTKEEP_LAYER_${folder} ${fields} PARENT_SCOPE)
    list(APPEND folders ${folder})
  endforeach()
  set(SLOTKEEP_LAYER_FOLDERS ${folders} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/layers.txt)
endfunction()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/link_check.cpp
  CONTENT "// A layer's link check: the layer's objects alone, no code of its own.\n")
add_custom_target(slotkeep_link_checks ALL)

function(slotkeep_add_layer folder)
  if(NOT DEFINED SLOTKEEP_LAYER_${folder})
    message(FATAL_ERROR "layers.txt has no line for ${folder}/")
  endif()
  set(links)
  foreach(dependency IN LISTS SLOTKEEP_LAYER_${folder})
    if(dependency STREQUAL "-")
      continue()
    elseif(dependency STREQUAL "*")
      message(FATAL_ERROR "${folder}/ is a layer of the framework: its line may not be \"*\"")
    endif()
    list(APPEND links slotkeep_layer_${dependency})
  endforeach()
  list(APPEND links ${SLOTKEEP_LAYER_EXTERNALS_${folder}})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT sources)
    add_library(slotkeep_layer_${folder} INTERFACE)
    target_include_directories(slotkeep_layer_${folder} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(slotkeep_layer_${folder} INTERFACE slotkeep_flags ${links})
    return()
  endif()
  add_library(slotkeep_layer_${folder}_objects OBJECT ${sources})
  # Compiled against what the line names, nothing else. The externals give
  # the objects only their headers and definitions: TinyXML links xml/
  # back (its objects call the parse arena), and a link from the objects
  # to it would make a cycle through this OBJECT library.
  set(layer_links ${links})
  list(REMOVE_ITEM layer_links ${SLOTKEEP_LAYER_EXTERNALS_${folder}})
  target_link_libraries(slotkeep_layer_${folder}_objects PUBLIC slotkeep_flags ${layer_links})
  foreach(external IN LISTS SLOTKEEP_LAYER_EXTERNALS_${folder})
    if(TARGET ${external})
      target_include_directories(slotkeep_layer_${folder}_objects SYSTEM PUBLIC
        $<TARGET_PROPERTY:${external},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(slotkeep_layer_${folder}_objects PUBLIC
        $<TARGET_PROPERTY:${external},INTERFACE_COMPILE_DEFINITIONS>)
    endif()
  endforeach()
  target_include_directories(slotkeep_layer_${folder}_objects PUBLIC ${CMAKE_SOURCE_DIR})
  add_library(slotkeep_layer_${folder} STATIC $<TARGET_OBJECTS:slotkeep_layer_${folder}_objects>)
  target_include_directories(slotkeep_layer_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(slotkeep_layer_${folder} PUBLIC slotkeep_flags ${links})

  add_library(slotkeep_layer_${folder}_link_check SHARED ${CMAKE_BINARY_DIR}/generated/link_check.cpp)
  target_link_libraries(slotkeep_layer_${folder}_link_check PRIVATE slotkeep_flags
    $<LINK_LIBRARY:WHOLE_ARCHIVE,slotkeep_layer_${folder}>)
  set_target_properties(slotkeep_layer_${folder}_link_check PROPERTIES SLOTKEEP_CHECKED_LAYER ${folder}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link-checks
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link-checks)
  add_dependencies(slotkeep_link_checks slotkeep_layer_${folder}_link_check)
endfunction()
