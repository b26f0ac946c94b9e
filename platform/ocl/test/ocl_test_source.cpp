/*
 * Registers TestSource as the component type of this test library.
 */
#include "test_components.hpp"

#include <rtt/Component.hpp>

ORO_CREATE_COMPONENT(TestSource)
