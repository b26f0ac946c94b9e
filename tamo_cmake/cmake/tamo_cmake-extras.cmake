# The compiler settings every package of the workspace shares.

option(TAMO_WERROR "Compiler warnings are errors (the test builds turn this on)" OFF)

# tamo_set_compiler_options(): C++17 and the workspace's warnings for the
# targets the calling package defines after the call; with TAMO_WERROR ON,
# warnings are errors. Call it after find_package(tamo_cmake), before the
# package's targets.
macro(tamo_set_compiler_options)
  set(CMAKE_CXX_STANDARD 17)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  add_compile_options(-Wall -Wextra)
  if(TAMO_WERROR)
    add_compile_options(-Werror)
  endif()
endmacro()
