# cmake -DROOT=<src/COSAPI> -P CheckLayers.cmake
#
# Fails when a file of the device SDK includes a header of a layer above its
# own. A layer may include its own headers and those of the layers its row
# names; the rows follow the libraries' links in src/COSAPI/CMakeLists.txt.
# "common" is the shared vocabulary at the top of src/COSAPI (return codes,
# records, converters, feature flags); "facade" is the rest of the top.

cmake_minimum_required(VERSION 3.18)

set(_common_files
  COSAPIDef.h COSReturnCode.h COSAPIRecord.h COSAPIRecord.cpp COSCommon.h COSCommon.cpp
  COSFeature.h COSFeature.cpp COSFeature_FPModule.h COSFeature_FPModule.cpp COSOutput.h COSGuard.h)

set(_layers common protocol api skf disk key fpmodule aux cores facade)
set(_may_common   common)
set(_may_protocol common protocol)
set(_may_api      common protocol api)
set(_may_skf      common protocol api skf)
set(_may_disk     common protocol api disk)
set(_may_key      common protocol api skf key)
set(_may_fpmodule common protocol api fpmodule)
set(_may_aux      common protocol api fpmodule aux)
set(_may_cores    common protocol api skf disk key fpmodule aux cores)
set(_may_facade   common protocol api skf disk key fpmodule aux cores facade)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the src/COSAPI folder) is not set")
endif()

# Layer of a path relative to ROOT; empty for paths outside the SDK's layers.
function(_layer_of rel out)
  if(rel MATCHES "^DeviceIo/")
    set(${out} "" PARENT_SCOPE)
  elseif(rel MATCHES "^([A-Za-z0-9_]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    get_filename_component(_name ${rel} NAME)
    if(_name IN_LIST _common_files)
      set(${out} common PARENT_SCOPE)
    else()
      set(${out} facade PARENT_SCOPE)
    endif()
  endif()
endfunction()

file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
# Where each header lives.
foreach(_f ${_files})
  get_filename_component(_name ${_f} NAME)
  _layer_of(${_f} _l)
  set(_home_${_name} ${_l})
endforeach()

set(_faults "")
foreach(_f ${_files})
  _layer_of(${_f} _l)
  if(_l STREQUAL "")
    continue()
  endif()
  if(NOT _l IN_LIST _layers)
    string(APPEND _faults "${_f}: folder '${_l}' has no row in CheckLayers.cmake\n")
    continue()
  endif()
  file(STRINGS ${ROOT}/${_f} _incs REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(_inc ${_incs})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" _hdr "${_inc}")
    get_filename_component(_hname ${_hdr} NAME)
    if(NOT DEFINED _home_${_hname})
      continue()  # a header of DeviceIo, CommUtility or outside the SDK
    endif()
    set(_to ${_home_${_hname}})
    if(_to STREQUAL "")
      continue()
    endif()
    if(NOT _to IN_LIST _may_${_l})
      string(APPEND _faults "${_f} (${_l}) includes ${_hname} (${_to})\n")
    endif()
  endforeach()
endforeach()

if(_faults)
  message(FATAL_ERROR "Includes against the layer order:\n${_faults}")
endif()
list(LENGTH _files _n)
message(STATUS "${_n} files of the SDK keep to the layer order")
