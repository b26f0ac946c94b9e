# orocos_component(target sources...): an OROCOS component library
# lib<target>-gnulinux.so, placed where the component loader finds the
# package's components: <devel>/lib/orocos/gnulinux/<package>/ (and
# <install>/lib/orocos/gnulinux/<package>/ when installed).
function(orocos_component target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${target}-gnulinux"
    LIBRARY_OUTPUT_DIRECTORY "${CATKIN_DEVEL_PREFIX}/lib/orocos/gnulinux/${PROJECT_NAME}")
  # The same place under the install prefix, which setup.bash puts on
  # CMAKE_PREFIX_PATH.
  install(TARGETS ${target}
    LIBRARY DESTINATION "${CATKIN_GLOBAL_LIB_DESTINATION}/orocos/gnulinux/${PROJECT_NAME}")
endfunction()

# RTT_SANITIZE=thread|address builds the OROCOS stand-in packages and their
# tests with that sanitizer (use a separate build and devel space).
set(RTT_SANITIZE "" CACHE STRING "Sanitizer for the OROCOS stand-in packages (thread or address)")
macro(rtt_apply_sanitizer)
  if(RTT_SANITIZE)
    add_compile_options(-fsanitize=${RTT_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${RTT_SANITIZE})
  endif()
endmacro()
