# `cmake --install`: the bundle folder into PREFIX/lib/lv2 (or KORDEL_LV2_DIR, e.g. ~/.lv2) and the command line
# with the programs it runs into PREFIX/bin, finding the kit libraries in the installed bundle. The `uninstall`
# target removes what the last install wrote.
set(KORDEL_LV2_DIR "lib/lv2" CACHE STRING
    "Where the kordel.lv2 bundle is installed: relative to the install prefix, or absolute (~/.lv2 for one user)")

if(IS_ABSOLUTE "${KORDEL_LV2_DIR}")
  set(kordel_installed_bundle "${KORDEL_LV2_DIR}/kordel.lv2")
else()
  set(kordel_installed_bundle "$ORIGIN/../${KORDEL_LV2_DIR}/kordel.lv2")
endif()

set(kordel_installed_programs kordel kordel-editor kordel-live kordel-gallery)
set_target_properties(${kordel_installed_programs} PROPERTIES INSTALL_RPATH "${kordel_installed_bundle}")
install(TARGETS ${kordel_installed_programs} RUNTIME DESTINATION bin)
install(DIRECTORY "${KORDEL_BUNDLE_DIR}/" DESTINATION "${KORDEL_LV2_DIR}/kordel.lv2" USE_SOURCE_PERMISSIONS)

add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" -DMANIFEST="${CMAKE_BINARY_DIR}/install_manifest.txt"
          -P "${CMAKE_SOURCE_DIR}/cmake/KordelUninstall.cmake"
  COMMENT "Removing what the last cmake --install wrote")
