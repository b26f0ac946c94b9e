#ifndef RTT_PORT_HPP
#define RTT_PORT_HPP

#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>

#endif
