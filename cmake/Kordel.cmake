# Shared build helpers.

# Shared objects may not leave a symbol undefined, except in a clang sanitizer build: clang links its runtimes
# into programs only, and a shared object finds their symbols in the program that loads it.
if(KORDEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KORDEL_NO_UNDEFINED "")
else()
  set(KORDEL_NO_UNDEFINED -Wl,--no-undefined)
endif()

set(KORDEL_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order.
function(kordel_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A shared library of the platform ring: one copy per process, placed in the bundle folder so that the
# effect's and the editor's shared objects find it next to them ($ORIGIN). Its SONAME carries the version
# (lib<name>.so.<version>) and each of its symbols a version node of that version, so that two installed
# versions of the bundle loaded in one process each run on their own library.
#   kordel_shared_library(target [NAME name] [VERSION version] [DIRECTORY folder] sources...)
function(kordel_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;VERSION;DIRECTORY" "")
  if(NOT arg_NAME)
    set(arg_NAME "${target}")
  endif()
  if(NOT arg_VERSION)
    set(arg_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT arg_DIRECTORY)
    set(arg_DIRECTORY "${KORDEL_BUNDLE_DIR}")
  endif()
  string(TOUPPER "${arg_NAME}" node)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" node "${node}_${arg_VERSION}")
  set(KORDEL_KIT_NODE "${node}")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  configure_file("${KORDEL_CMAKE_DIR}/KitExports.map.in" "${map}" @ONLY)
  add_library(${target} SHARED ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${arg_NAME}"
    CXX_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF
    VERSION "${arg_VERSION}"
    SOVERSION "${arg_VERSION}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_DIRECTORY}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE ${KORDEL_NO_UNDEFINED} "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# A loadable component (the effect or the editor): built into the bundle folder, only its entry exported.
function(kordel_component target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${KORDEL_BUNDLE_DIR}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE ${KORDEL_NO_UNDEFINED})
endfunction()

# A program of hosts/ in build/bin, finding the kit libraries in the bundle folder.
function(kordel_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "$ORIGIN/../kordel.lv2"
    INSTALL_RPATH "$ORIGIN/../kordel.lv2")
endfunction()

# A GoogleTest executable registered with CTest. Each test gets its own XDG_CONFIG_HOME under the build tree,
# so parallel runs never share a preferences file or touch the user's.
function(kordel_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    KORDEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORDEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KORDEL_BUNDLE_DIR="${KORDEL_BUNDLE_DIR}")
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/xdg/${target}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# A part of the kit's shared library (libkordelkit.so): an object library whose objects the shared library
# collects. Its include folders and libraries reach whoever links kordelkit.
function(kordel_kit_part target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  set_property(GLOBAL APPEND PROPERTY KORDEL_KIT_PARTS ${target})
endfunction()
