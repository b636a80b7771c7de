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
function(shmi_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  shmi_use_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    # A hung test fails on its own instead of holding up the whole run.
    PROPERTIES TIMEOUT 300 ENVIRONMENT "SHMI_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
