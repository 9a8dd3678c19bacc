# The unit tests on Windows: cross-built with GoogleTest compiled from the
# sources that Debian ships, and run under wine through CTest.
set(STILLWEND_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, compiled for a cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${STILLWEND_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The entry point that turns every crash into a failure, with the child roles
# that tests start this program in again.
add_library(stillwend_win_test_main STATIC
  ${CMAKE_CURRENT_LIST_DIR}/test_main_win.cpp ${CMAKE_CURRENT_LIST_DIR}/child_role.cpp)
target_include_directories(stillwend_win_test_main PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(stillwend_win_test_main PUBLIC gtest)

file(GLOB STILLWEND_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER STILLWEND_WIN_TEST_SOURCES EXCLUDE REGEX "/(crash_on_purpose|test_main_win|child_role)\\.cpp$")
add_executable(stillwend_tests ${STILLWEND_TEST_SOURCES} ${STILLWEND_WIN_TEST_SOURCES})
target_include_directories(stillwend_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(stillwend_tests PRIVATE stillwend_core stillwend_win_test_main)
# Wine shows the build machine's root folder as drive Z:.
target_compile_definitions(stillwend_tests PRIVATE STILLWEND_TEST_DATA="Z:${CMAKE_CURRENT_SOURCE_DIR}/data")

add_executable(stillwend_crash_tests ${CMAKE_CURRENT_LIST_DIR}/crash_on_purpose.cpp)
target_link_libraries(stillwend_crash_tests PRIVATE stillwend_win_test_main)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "wine64 is missing: the Windows tests are built but not registered with CTest")
  return()
endif()

# One wine session for the whole run: a fresh prefix in the build folder and a
# persistent wineserver, without dialogs, the Mono and Gecko installers or a
# display.
set(STILLWEND_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(STILLWEND_WINE_ENVIRONMENT
  WINEPREFIX=${STILLWEND_WINE_PREFIX}
  WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml="
  STILLWEND_WINE64=${CMAKE_CROSSCOMPILING_EMULATOR})
set(STILLWEND_WINE_SESSION ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh)

add_test(NAME wine_session_start
  COMMAND ${STILLWEND_WINE_SESSION} start ${STILLWEND_WINE_PREFIX} $<TARGET_FILE:stillwend_tests>)
add_test(NAME wine_session_stop COMMAND ${STILLWEND_WINE_SESSION} stop ${STILLWEND_WINE_PREFIX})
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Each wine start costs seconds where a test takes milliseconds: the suite
# runs in a few shards of whole runs rather than one start per test. The
# threading stress tests stay on Linux, where ThreadSanitizer watches them:
# under wine, beside the other shard on two cores, their cycles against a
# wall-clock budget measure the machine's load more than the code.
set(STILLWEND_WINE_SHARDS 2)
math(EXPR last_shard "${STILLWEND_WINE_SHARDS} - 1")
set(wine_tests wine_session_start wine_session_stop)
foreach(shard RANGE ${last_shard})
  add_test(NAME wine_unit_${shard} COMMAND stillwend_tests --gtest_filter=-WindowsLocalTime.*:*Stress*)
  set_tests_properties(wine_unit_${shard} PROPERTIES
    ENVIRONMENT "GTEST_TOTAL_SHARDS=${STILLWEND_WINE_SHARDS};GTEST_SHARD_INDEX=${shard}"
    LABELS "unit;wine" TIMEOUT 900)
  list(APPEND wine_tests wine_unit_${shard})
endforeach()

# Local time in a zone with daylight saving time, which wine takes from TZ.
add_test(NAME wine_local_time COMMAND stillwend_tests --gtest_filter=WindowsLocalTime.*)
set_tests_properties(wine_local_time PROPERTIES ENVIRONMENT "TZ=America/New_York" LABELS "unit;wine" TIMEOUT 120)
list(APPEND wine_tests wine_local_time)

# A crash, an abort, a C++ exception that escapes and a failed assertion each
# fail a run: 70 is the status the test main ends a crash with, 1 GoogleTest's.
foreach(probe "WritesThroughANullPointer;70" "Aborts;70" "ThrowsOnAThreadOfItsOwn;70" "FailsAnAssertion;1")
  list(GET probe 0 name)
  list(GET probe 1 status)
  add_test(NAME wine_fails_${name}
    COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DPROGRAM=$<TARGET_FILE:stillwend_crash_tests>
            -DFILTER=FailOnPurpose.${name} -DSTATUS=${status} -P ${CMAKE_CURRENT_LIST_DIR}/expect_status.cmake)
  set_tests_properties(wine_fails_${name} PROPERTIES LABELS wine TIMEOUT 180)
  list(APPEND wine_tests wine_fails_${name})
endforeach()

set_tests_properties(${wine_tests} PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
foreach(test ${wine_tests})
  get_test_property(${test} ENVIRONMENT environment)
  if(NOT environment)
    set(environment "")
  endif()
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment};${STILLWEND_WINE_ENVIRONMENT}")
  if(NOT test MATCHES "^wine_session_")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endforeach()
