# tessaly_add_windows_resources(<target>): gives a Windows executable the program's resources (manifest,
# icon, version block from the project version). The version numbers are those that BuildSettings.cmake
# sets. Include this file only when building for Windows.
enable_language(RC)
set(TESSALY_WINDOWS_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tessaly_add_windows_resources ATarget)
  set(TESSALY_RC_MANIFEST ${TESSALY_WINDOWS_RESOURCES_DIR}/tessaly.manifest)
  set(TESSALY_RC_ICON ${TESSALY_WINDOWS_RESOURCES_DIR}/tessaly.ico)
  set(TESSALY_RC_VERSION
      "${TESSALY_VERSION_MAJOR}.${TESSALY_VERSION_MINOR}.${TESSALY_VERSION_RELEASE}.${TESSALY_VERSION_BUILD}")
  get_target_property(name ${ATarget} OUTPUT_NAME)
  if(NOT name)
    set(name ${ATarget})
  endif()
  set(TESSALY_RC_NAME ${name})
  set(TESSALY_RC_FILE_NAME ${name}.exe)
  configure_file(${TESSALY_WINDOWS_RESOURCES_DIR}/tessaly.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${ATarget}.rc @ONLY)
  target_sources(${ATarget} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${ATarget}.rc)
  # A resource file is compiled again when the manifest or the icon changes.
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${ATarget}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${TESSALY_RC_MANIFEST} ${TESSALY_RC_ICON})
endfunction()
