# Host asset tools, usable from both builds.
#
# Host build: tools/ is part of the tree; a tool is the target of the same name.
# Target build: tools/ is built once more for the host as an external project, and its programs are run
# from there. Every tool lands in <tools build>/bin/<tool>. ASSET_TOOLS_DIR names a folder holding the
# programs already built (another target build's host-tools/bin) instead: the second-checkout test uses it.
include_guard(GLOBAL)

# Every program tools/ builds; the external project must name them as its products.
set(ASSET_TOOLS artwork imageconvert fontconvert textconvert)

set(ASSET_TOOLS_DIR "" CACHE PATH "Target build: folder of asset tool programs already built (empty: build them)")

if(CMAKE_CROSSCOMPILING AND ASSET_TOOLS_DIR)
  foreach(t IN LISTS ASSET_TOOLS)
    if(NOT EXISTS ${ASSET_TOOLS_DIR}/${t})
      message(FATAL_ERROR "ASSET_TOOLS_DIR: no ${t} in ${ASSET_TOOLS_DIR}")
    endif()
  endforeach()
elseif(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(HOST_TOOLS_BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools)
  set(_byproducts)
  foreach(t IN LISTS ASSET_TOOLS)
    list(APPEND _byproducts ${HOST_TOOLS_BINARY_DIR}/bin/${t})
  endforeach()
  ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
    BINARY_DIR ${HOST_TOOLS_BINARY_DIR}
    CMAKE_ARGS -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_byproducts})
endif()

# asset_tool(<var> <tool>): <var> is the path of the tool's program, <var>_DEPENDS what a custom
# command running it must depend on.
function(asset_tool var tool)
  if(CMAKE_CROSSCOMPILING AND ASSET_TOOLS_DIR)
    set(${var} ${ASSET_TOOLS_DIR}/${tool} PARENT_SCOPE)
    set(${var}_DEPENDS ${ASSET_TOOLS_DIR}/${tool} PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING)
    set(${var} ${HOST_TOOLS_BINARY_DIR}/bin/${tool} PARENT_SCOPE)
    set(${var}_DEPENDS host_tools ${HOST_TOOLS_BINARY_DIR}/bin/${tool} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${tool}> PARENT_SCOPE)
    set(${var}_DEPENDS ${tool} PARENT_SCOPE)
  endif()
endfunction()
