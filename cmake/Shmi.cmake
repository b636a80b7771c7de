# Build helpers shared by every folder.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(SHMI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SHMI_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Relative relocations packed into a bitmap: the loader reads a few pages
# instead of half a megabyte of relocation records at every start.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" SHMI_LINKER_RELR)
if(SHMI_LINKER_RELR)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

# One precompiled header for all targets: platform/platform.h. The first
# library that asks for it owns it; later ones reuse the same .gch.

# shmi_library(<name> <sources...>): one static library per folder.
function(shmi_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  shmi_use_pch(${name})
endfunction()

function(shmi_use_pch target)
  get_property(owner GLOBAL PROPERTY SHMI_PCH_OWNER)
  if(NOT owner)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/platform.h)
    set_property(GLOBAL PROPERTY SHMI_PCH_OWNER ${target})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# shmi_test(<name> SOURCES <...> LIBS <...>): a GoogleTest program whose
# tests CTest lists one by one.
# LOCK names a resource that the program's tests must not share with any
# other test running at the same time.
# shmi_test_environment(<test> [KALDRA_MODULE <path>]): what ctest sets for
# the test, compiled in for a run of the program alone.
function(shmi_test_environment name)
  cmake_parse_arguments(E "" "KALDRA_MODULE" "" ${ARGN})
  set(file ${PROJECT_SOURCE_DIR}/tests/common/TestEnvironment.cpp)
  target_sources(${name} PRIVATE ${file})
  set(definitions "SHMI_TEST_DATA_DIR=\"${PROJECT_SOURCE_DIR}/tests/data\"")
  if(E_KALDRA_MODULE)
    list(APPEND definitions "SHMI_TEST_KALDRA_MODULE=\"${E_KALDRA_MODULE}\"")
  endif()
  set_property(SOURCE ${file} TARGET_DIRECTORY ${name} PROPERTY COMPILE_DEFINITIONS ${definitions})
endfunction()

function(shmi_test name)
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS" ${ARGN})
  set(lock "")
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  # Every test takes the ports of its listeners from the system, and works
  # alone as under ctest.
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/FreePorts.cpp)
  shmi_test_environment(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  shmi_use_pch(${name})
  # Listing a sanitised test program takes long on a loaded machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    # A hung test fails on its own instead of holding up the whole run.
    # The build's own single-instance lock, so two checkouts test at once.
    # One variable per property: a list would split the property line.
    PROPERTIES TIMEOUT 300 ENVIRONMENT "SHMI_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
      ENVIRONMENT_MODIFICATION "SHMI_INSTANCE_MUTEX=set:${SHMI_INSTANCE_MUTEX}" ${lock})
endfunction()

# The platform layer as one link item.
function(shmi_platform_target)
  if(NOT TARGET shmi_platform)
    add_library(shmi_platform INTERFACE)
    target_link_libraries(shmi_platform INTERFACE shmi_platform_markup shmi_platform_com shmi_platform_mfc shmi_platform_win32)
  endif()
endfunction()

# shmi_folder_library(<name> [LIBS <...>]): the library of one source folder,
# every *.cpp below it (subfolders included) except those of a subfolder
# that is a library of its own (has a CMakeLists.txt).
function(shmi_folder_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  shmi_library(${name} ${sources})
  target_link_libraries(${name} PUBLIC shmi_platform ${L_LIBS})
endfunction()

# shmi_folder_test(<name> [RUNTIME] LIBS <...>): the test program of one
# tests/ folder, less the subfolders that are test programs of their own
# (have a CMakeLists.txt). RUNTIME: the program installs the runtime's
# services before its first test, as the runtime program does at start.
function(shmi_folder_test name)
  cmake_parse_arguments(T "RUNTIME" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  if(T_RUNTIME)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/common/InstallRuntime.cpp)
    list(APPEND T_LIBS shmi_app)
  endif()
  if(sources)
    shmi_test(${name} SOURCES ${sources} LIBS ${T_LIBS})
  endif()
endfunction()

# shmi_deliverable_module(<name> <kind MODULE|SHARED> <library> <map file>):
# a deliverable beside the runtime (bin/<name>.so) made of one library
# whole, exporting only the names its map lists; it resolves every symbol
# at link time and stays mapped once loaded (its copy of the platform layer
# keeps process-wide tables).
function(shmi_deliverable_module name kind library map)
  add_library(${name} ${kind} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  shmi_use_pch(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${SHMI_BIN_DIR})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-z,nodelete -Wl,--gc-sections -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
