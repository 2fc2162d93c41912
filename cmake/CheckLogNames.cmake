# cmake -DROOT=<src> -P CheckLogNames.cmake
#
# The plug-in's log lines name SDK codes with VTBio_Util_GetCOSAPIRetString,
# whose names are the plug-in's own (the SDK's name table calls some codes
# differently). Fails when a file of the plug-in (src/ and src/devices/, not
# the SDK beneath) names a code through the SDK's table, other than the one
# function that builds on it.

cmake_minimum_required(VERSION 3.18)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the src folder) is not set")
endif()

file(GLOB_RECURSE _files ${ROOT}/*.cpp ${ROOT}/*.h)
set(_bad "")
foreach(_file ${_files})
  file(RELATIVE_PATH _rel ${ROOT} ${_file})
  if(_rel MATCHES "^(COSAPI|G3Matcher|DuroAlgorithmAPI|ImageDetectLib|firmware)/" OR _rel STREQUAL "vtbio_util.cpp")
    continue()
  endif()
  file(STRINGS ${_file} _hits REGEX "COSCommon_GetCOSReturnString")
  if(_hits)
    list(APPEND _bad ${_rel})
  endif()
endforeach()
if(_bad)
  message(FATAL_ERROR "log lines of the plug-in name codes with the SDK's table instead of "
                      "VTBio_Util_GetCOSAPIRetString: ${_bad}")
endif()
