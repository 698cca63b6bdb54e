# Every shipped binary carries a version resource made from the project's
# one version number (project() in the top CMakeLists.txt), so a user's
# file properties and an installer compare the same figures that
# SK_VERSION_NUMBER and sk_version give.
set(SLOTKEEP_COMPANY "the slotkeep authors")
set(SLOTKEEP_COPYRIGHT "Copyright (c) 2026 the slotkeep authors")

# Adds the version resource to `target` (a DLL or an executable), with
# `description` as its FileDescription.
function(slotkeep_add_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(version_file_type VFT_APP)
    set(version_file_name ${output_name}.exe)
  else()
    set(version_file_type VFT_DLL)
    set(version_file_name ${output_name}.dll)
  endif()
  set(version_description "${description}")
  set(version_internal_name ${output_name})
  set(rc ${CMAKE_BINARY_DIR}/generated/version/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
