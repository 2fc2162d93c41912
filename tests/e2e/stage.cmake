# Installs the build BUILD into the staging folder STAGE (as DESTDIR) afresh,
# and checks that the files the service and the driver look for are there.
if(NOT BUILD OR NOT STAGE)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -DSTAGE=<folder> -P stage.cmake")
endif()
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} RESULT_VARIABLE rc
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed:\n${out}")
endif()
set(drivers ${STAGE}/usr/lib/biometric-authentication/drivers)
foreach(f libveltrane_vt209.so.1.0.1 libveltrane_vt209.so.1 vt209/com.veltrane.vt209.json)
  if(NOT EXISTS ${drivers}/${f})
    message(FATAL_ERROR "the installation lacks ${drivers}/${f}")
  endif()
endforeach()
