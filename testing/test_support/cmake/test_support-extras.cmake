# tamo_add_gtest(target sources...): a gtest program built by `make tests`
# whose cases ctest runs one by one, each in its own process (so that each
# case can own its ROS master or shared-memory server).
include(GoogleTest)

function(tamo_add_gtest target)
  catkin_add_executable_with_gtest(${target} ${ARGN} EXCLUDE_FROM_ALL)
  if(NOT TARGET ${target})
    return()
  endif()
  if(TARGET tests)
    add_dependencies(tests ${target})
  endif()
  # Test programs at -O1: a fifth less compile time. The libraries and
  # programs under test keep their own optimisation; a library source
  # compiled into a test program is built at -O1 with it.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(TARGET GTest::gtest_main)
    target_link_libraries(${target} GTest::gtest_main)
  else()
    target_link_libraries(${target} gtest_main)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${PROJECT_NAME}."
    PROPERTIES TIMEOUT 180)
endfunction()
