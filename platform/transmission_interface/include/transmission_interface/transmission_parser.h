#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_PARSER_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_PARSER_H

#include <string>
#include <vector>

#include <tinyxml.h>

#include <transmission_interface/transmission_info.h>

namespace transmission_interface
{
// Reads the transmission elements of a robot description.
//
// Only `transmission` elements that are direct children of the root element
// are read, in document order. Each joint and actuator entry keeps its name,
// the texts of its `hardwareInterface` children exactly as written (no
// namespace is added or removed), a joint's `role` text, and its own element
// as XML text that parses back to that element.
//
// Dropped, each with an error on the named logger "parser":
// - a transmission without a non-empty `name` attribute;
// - a transmission without a `type` child, or whose type text is empty;
// - a transmission with no `joint` or no `actuator` child;
// - a transmission with a `joint` or `actuator` child that has no non-empty
//   `name` attribute (the whole transmission, so none is half read).
// Ignored without a message: `hardwareInterface` children without text, and
// every other element.
class TransmissionParser
{
public:
  // Appends the transmissions of urdf to transmissions. False, with an error
  // logged and nothing appended, when the text does not parse as XML or has
  // no root element (empty text included); true otherwise, also when nothing
  // was found.
  static bool parse(const std::string& urdf, std::vector<TransmissionInfo>& transmissions);

protected:
  static bool parseJoints(const TiXmlElement& transmission_el, const std::string& transmission_name,
                          std::vector<JointInfo>& joints);
  static bool parseActuators(const TiXmlElement& transmission_el, const std::string& transmission_name,
                             std::vector<ActuatorInfo>& actuators);
};

}  // namespace transmission_interface

#endif
