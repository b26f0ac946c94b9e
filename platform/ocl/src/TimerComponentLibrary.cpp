// The component library of "OCL::TimerComponent".
#include <ocl/TimerComponent.hpp>
#include <rtt/Component.hpp>

ORO_CREATE_COMPONENT(OCL::TimerComponent)
