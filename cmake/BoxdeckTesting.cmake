# boxdeck_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest executable registered with CTest. Label "unit" runs everywhere, also
# under the sanitizers; "net" needs root and network namespaces; "e2e" crosses subsystems.
include(GoogleTest)
function(boxdeck_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  # a working directory and a data folder of its own, whatever the machine has installed
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_own_folders GTest::gtest GTest::gtest_main GTest::gmock)
  if("net" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    # each test process gets a network of its own, so these tests run side by side
    target_link_libraries(${name} PRIVATE test_own_network)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# boxdeck_subsystem(<name> [LIBS <targets...>] [TEST_LIBS <targets...>] [NET_TEST_LIBS <targets...>])
# The library boxdeck_<name> from the folder's *.cpp; unit tests from tests/*_test.cpp
# (label unit); tests that need root, namespaces or boxsim from tests/net/*_test.cpp
# (label net). New files are picked up when CMake configures again.
function(boxdeck_subsystem name)
  cmake_parse_arguments(S "" "" "LIBS;TEST_LIBS;NET_TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(boxdeck_${name} STATIC ${sources})
  target_include_directories(boxdeck_${name} PUBLIC ${CMAKE_SOURCE_DIR}/desktop)
  target_link_libraries(boxdeck_${name} PUBLIC ${S_LIBS})
  file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(unit_tests)
    boxdeck_add_gtest(${name}_tests SOURCES ${unit_tests} LIBS boxdeck_${name} ${S_TEST_LIBS})
  endif()
  file(GLOB net_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/net/*.cpp)
  if(net_tests)
    boxdeck_add_gtest(${name}_net_tests SOURCES ${net_tests} LIBS boxdeck_${name} ${S_TEST_LIBS} ${S_NET_TEST_LIBS}
                      LABELS net TIMEOUT 900)
  endif()
endfunction()
