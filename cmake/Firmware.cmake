# Build helpers shared by every layer.
#
# Firmware libraries are compiled once per world:
#   target build: <name>        arm-none-eabi, no exceptions, no RTTI
#   host build:   <name>        unit-test variant, AddressSanitizer + UndefinedBehaviorSanitizer
#                 <name>_twin   board-twin variant: BOARD_TWIN defined, UBSan, non-PIE so that constant
#                               data lies below 4 GiB and 32-bit address registers hold real pointers
#                 <name>_twin_fast  the same twin without sanitizers, optimised: the user-facing runner and
#                               window and the speed benchmark (the twin's tests keep the UBSan variant)
include_guard(GLOBAL)

set(PROJECT_WARNINGS -Wall -Wextra -Werror)
set(HOST_ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(HOST_TWIN_FLAGS -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fno-pie)
set(HOST_TWIN_FAST_FLAGS -O2 -fno-pie)
add_compile_options($<$<BOOL:${CMAKE_CROSSCOMPILING}>:-g>) # the image's debug information (file:line, gdb)

# Target build: debug information in the ELF (it never changes the flashed bytes), and every path the
# compiler writes (assertion reports' __FILE__, the debug information's names) relative to the repository,
# so that the same sources give the same image from any checkout. The compilation folder is recorded as
# "." (gdb started at the repository's root finds every source), generated sources as their place in the
# build folder (build/target/ for a build folder outside the sources).
if(CMAKE_CROSSCOMPILING)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${CMAKE_BINARY_DIR}" NORMALIZE _binary_inside_sources)
  set(_generated_prefix build/target)
  if(_binary_inside_sources)
    file(RELATIVE_PATH _generated_prefix ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  endif()
  # A compiler cache with a base folder hands the compiler paths relative to the build folder instead.
  file(RELATIVE_PATH _sources_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" _sources_from_build "${_sources_from_build}")
  # Most specific first: the compiler and the assembler take the last map that matches.
  set(_path_maps
    ${CMAKE_BINARY_DIR}/=${_generated_prefix}/
    ${CMAKE_BINARY_DIR}=.
    ${CMAKE_SOURCE_DIR}/=
    ${_sources_from_build}/=)
  set(TARGET_PATH_FLAGS)
  foreach(_map IN LISTS _path_maps)
    list(PREPEND TARGET_PATH_FLAGS -ffile-prefix-map=${_map})
    list(PREPEND TARGET_PATH_FLAGS $<$<COMPILE_LANGUAGE:ASM>:-Wa,--debug-prefix-map=${_map}>)
  endforeach()
  add_compile_options(-g ${TARGET_PATH_FLAGS})
  # Link-time optimisation: the link compiles the program as a whole (the debug information and its
  # paths are written then too). Without it (the target-debug preset, for stepping by line) each source
  # keeps its own code and lines, and the stack report, which reads the link's call graph, is not made.
  option(FIRMWARE_LTO "link-time optimisation of the firmware (off: the image for stepping by line)" ON)
  if(FIRMWARE_LTO)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    add_link_options(-flto-partition=one -g ${TARGET_PATH_FLAGS}
      -fstack-usage -fcallgraph-info=su -dumpdir ${CMAKE_BINARY_DIR}/stack/)
  endif()
endif()

# The twin_fast world's executables are relinked at every edit of the inner loop: lld, when there, links
# them in a third of the time of the default linker (the same program).
if(NOT CMAKE_CROSSCOMPILING)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TWIN_FAST_LLD)
endif()

function(_apply_world_flags target world)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
  if(world STREQUAL "test")
    target_compile_options(${target} PRIVATE ${HOST_ASAN_FLAGS})
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(world STREQUAL "twin")
    target_compile_options(${target} PRIVATE ${HOST_TWIN_FLAGS})
    target_compile_definitions(${target} PUBLIC BOARD_TWIN=1)
    target_link_options(${target} PUBLIC -fsanitize=undefined -no-pie)
  elseif(world STREQUAL "twin_fast")
    target_compile_options(${target} PRIVATE ${HOST_TWIN_FAST_FLAGS})
    target_compile_definitions(${target} PUBLIC BOARD_TWIN=1)
    target_link_options(${target} PUBLIC -no-pie)
    if(TWIN_FAST_LLD)
      target_link_options(${target} PUBLIC -fuse-ld=lld)
    endif()
  endif()
endfunction()

# firmware_library(<name> SOURCES ... [INCLUDES ...] [DEPENDS ...] [DEFINES ...] [HOST_ONLY_TEST] [TWIN_ONLY])
function(firmware_library name)
  cmake_parse_arguments(FL "NO_TEST_VARIANT;NO_TWIN_VARIANT" "" "SOURCES;INCLUDES;DEPENDS;DEFINES" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    set(worlds target)
  else()
    set(worlds)
    if(NOT FL_NO_TEST_VARIANT)
      list(APPEND worlds test)
    endif()
    if(NOT FL_NO_TWIN_VARIANT)
      list(APPEND worlds twin twin_fast)
    endif()
  endif()
  foreach(world IN LISTS worlds)
    set(suffix "")
    if(world STREQUAL "twin" OR world STREQUAL "twin_fast")
      set(suffix "_${world}")
    endif()
    set(lib ${name}${suffix})
    if(FL_SOURCES)
      add_library(${lib} STATIC ${FL_SOURCES})
      target_include_directories(${lib} PUBLIC ${FL_INCLUDES})
      target_compile_definitions(${lib} PUBLIC ${FL_DEFINES})
      _apply_world_flags(${lib} ${world})
      foreach(dep IN LISTS FL_DEPENDS)
        target_link_libraries(${lib} PUBLIC ${dep}${suffix})
      endforeach()
    else()
      add_library(${lib} INTERFACE)
      target_include_directories(${lib} INTERFACE ${FL_INCLUDES})
      target_compile_definitions(${lib} INTERFACE ${FL_DEFINES})
      foreach(dep IN LISTS FL_DEPENDS)
        target_link_libraries(${lib} INTERFACE ${dep}${suffix})
      endforeach()
      if(world MATCHES "^twin")
        target_compile_definitions(${lib} INTERFACE BOARD_TWIN=1)
      endif()
    endif()
  endforeach()
endfunction()

# Host unit test under ASan + UBSan, registered with CTest.
function(host_test name)
  cmake_parse_arguments(HT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${HT_SOURCES})
  _apply_world_flags(${name} test)
  target_link_libraries(${name} PRIVATE ${HT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endfunction()

# Host test that runs against the board twin (UBSan, non-PIE, BOARD_TWIN).
function(twin_test name)
  cmake_parse_arguments(TT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${TT_SOURCES})
  _apply_world_flags(${name} twin)
  target_link_libraries(${name} PRIVATE ${TT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS twin)
endfunction()
