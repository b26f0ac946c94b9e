# The compiler settings every package of the workspace shares.

option(TAMO_WERROR "Compiler warnings are errors (the test builds turn this on)" OFF)
option(TAMO_UNITY_BUILD "Compile the sources of each target together, a few at a time (a third less build time)" ON)

# tamo_set_compiler_options(): C++17 and the workspace's warnings for the
# targets the calling package defines after the call; with TAMO_WERROR ON,
# warnings are errors; with TAMO_UNITY_BUILD ON, unity builds. Call it after find_package(tamo_cmake), before the
# package's targets.
macro(tamo_set_compiler_options)
  set(CMAKE_CXX_STANDARD 17)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  add_compile_options(-Wall -Wextra)
  if(TAMO_WERROR)
    add_compile_options(-Werror)
  endif()
  # Most of a source's compile time goes to the ROS, Boost and gtest headers
  # it includes: a target's sources share one pass over them, in batches.
  if(TAMO_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
    # Every source is an included file there, so GCC's check meant for
    # headers (a class of a source's own anonymous namespace as a base or
    # member) would hit each test fixture.
    add_compile_options(-Wno-subobject-linkage)
  endif()
endmacro()
