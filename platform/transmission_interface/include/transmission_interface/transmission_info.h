#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_INFO_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_INFO_H

#include <string>
#include <vector>

namespace transmission_interface
{
// One joint entry of a transmission element.
struct JointInfo
{
  std::string name_;
  std::vector<std::string> hardware_interfaces_;  // texts of the hardwareInterface children, as written
  std::string role_;                              // text of the role child, empty when absent
  std::string xml_element_;                       // the joint element itself, as XML text
};

// One actuator entry of a transmission element.
struct ActuatorInfo
{
  std::string name_;
  std::vector<std::string> hardware_interfaces_;  // texts of the hardwareInterface children, as written
  std::string xml_element_;                       // the actuator element itself, as XML text
};

// One transmission element of a robot description.
struct TransmissionInfo
{
  std::string name_;
  std::string type_;  // text of the type child
  std::vector<JointInfo> joints_;
  std::vector<ActuatorInfo> actuators_;
};

}  // namespace transmission_interface

#endif
