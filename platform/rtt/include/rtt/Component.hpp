#ifndef RTT_COMPONENT_HPP
#define RTT_COMPONENT_HPP

#include <rtt/TaskContext.hpp>

#include <string>

// Makes a shared library a component library of one component type: it
// exports createComponent(instance name) and getComponentType() with C
// linkage. The type name is the class name as written.
#define ORO_CREATE_COMPONENT(CLASS)                                                                              \
  extern "C" __attribute__((visibility("default"))) RTT::TaskContext* createComponent(std::string instance_name) \
  {                                                                                                              \
    return new CLASS(instance_name);                                                                             \
  }                                                                                                              \
  extern "C" __attribute__((visibility("default"))) std::string getComponentType() { return #CLASS; }

#endif
