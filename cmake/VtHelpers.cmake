# vt_static_library(<name> <glob>... ): a static library from every source the
# globs match, re-globbed at build time so new files join without edits here.
function(vt_static_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${ARGN})
  if(NOT _srcs)
    # A folder whose files have not been written yet still gives a library,
    # so that its dependants link.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "// no sources yet\n")
    set(_srcs ${_empty})
  endif()
  add_library(${name} STATIC ${_srcs})
endfunction()

# vt_test_executable(<name> DIR <dir> [LIBS ...] [SOURCES ...]): one GoogleTest
# executable from every *_test.cpp in <dir>, registered with CTest test by test.
function(vt_test_executable name)
  cmake_parse_arguments(T "NO_MAIN" "DIR" "LIBS;SOURCES;PROPERTIES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  add_executable(${name} ${_tests} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${T_PROPERTIES})
endfunction()

# vt_tsan_tests(<target>...): test executables (made with vt_test_executable
# and PROPERTIES LABELS tsan) whose tests also run in the ThreadSanitizer
# build: the target vt_tsan_tests builds them all there, and
# `ctest -L tsan` runs them (see scripts/test.sh).
function(vt_tsan_tests)
  set_property(GLOBAL APPEND PROPERTY VT_TSAN_TARGETS ${ARGN})
endfunction()
