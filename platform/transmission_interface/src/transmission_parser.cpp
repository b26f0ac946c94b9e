/*
 * Reads transmission entries out of a robot description string with TinyXML and appends one
 * TransmissionInfo per complete entry to the caller's vector. parse first requires a parseable
 * document with a root element, then walks only the root's direct transmission children. Each
 * entry needs a non-empty name attribute and type text, after which parseJoints and parseActuators
 * fill its joint and actuator lists. An entry that fails any check is logged under the "parser"
 * name and skipped while the rest still load, so parse returns false only when the document itself
 * is unusable.
 */
#include <transmission_interface/transmission_parser.h>

#include <sstream>

#include <ros/console.h>

namespace transmission_interface
{
namespace
{
// Serializes through TinyXML's stream operator, so the text holds the element with its attributes
// and children, escaped so that it parses back to the same element.
std::string elementText(const TiXmlElement& el)
{
  std::ostringstream out;
  out << el;
  return out.str();
}

// Non-null, non-empty text of the first child of that name, or empty.
std::string childText(const TiXmlElement& parent, const char* child)
{
  // Only the first matching child is read: with two role elements the second is ignored.
  const TiXmlElement* el = parent.FirstChildElement(child);
  if (!el || !el->GetText())
  {
    return std::string();
  }
  return el->GetText();
}

// Keeps the text of each hardwareInterface child in document order; an element with none gives an
// empty vector.
std::vector<std::string> hardwareInterfaces(const TiXmlElement& parent)
{
  std::vector<std::string> out;
  for (const TiXmlElement* el = parent.FirstChildElement("hardwareInterface"); el;
       el = el->NextSiblingElement("hardwareInterface"))
  {
    // GetText is null for an empty child, which is skipped rather than stored as an empty string.
    if (el->GetText())
    {
      out.push_back(el->GetText());
    }
  }
  return out;
}

// A missing attribute and an empty one both give an empty string, so callers treat them alike.
std::string nameOf(const TiXmlElement& el)
{
  const char* name = el.Attribute("name");
  return name ? std::string(name) : std::string();
}
}  // namespace

// Appends and never clears, so a second call adds after earlier results; a document error appends
// nothing.
bool TransmissionParser::parse(const std::string& urdf, std::vector<TransmissionInfo>& transmissions)
{
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  if (doc.Error())
  {
    ROS_ERROR_STREAM_NAMED("parser", "Can't parse transmissions. Invalid robot description: "
                                         << doc.ErrorDesc() << " (row " << doc.ErrorRow() << ", column "
                                         << doc.ErrorCol() << ").");
    return false;
  }
  // Guards against a document that parsed but holds no element at all.
  const TiXmlElement* root = doc.RootElement();
  if (!root)
  {
    ROS_ERROR_STREAM_NAMED("parser", "Can't parse transmissions. The robot description has no root element.");
    return false;
  }

  // Only direct children of the root are visited; a transmission nested in another element is not
  // seen.
  for (const TiXmlElement* trans_el = root->FirstChildElement("transmission"); trans_el;
       trans_el = trans_el->NextSiblingElement("transmission"))
  {
    // Built fresh per entry and pushed only after every check passes, so a dropped entry leaves
    // nothing partial in the output.
    TransmissionInfo info;
    info.name_ = nameOf(*trans_el);
    if (info.name_.empty())
    {
      ROS_ERROR_STREAM_NAMED("parser",
                             "Dropping a transmission without a name attribute (line " << trans_el->Row() << ").");
      continue;
    }
    info.type_ = childText(*trans_el, "type");
    if (info.type_.empty())
    {
      ROS_ERROR_STREAM_NAMED("parser", "Dropping transmission '" << info.name_ << "': it has no type element.");
      continue;
    }
    // Each helper logs its own reason, so failure here only needs to skip the entry.
    if (!parseJoints(*trans_el, info.name_, info.joints_))
    {
      continue;
    }
    if (!parseActuators(*trans_el, info.name_, info.actuators_))
    {
      continue;
    }
    transmissions.push_back(info);
  }
  // True even when no entry survived or none existed.
  return true;
}

// Requires at least one joint, and one joint without a name rejects the whole transmission. Joints
// pushed before that failure stay in the vector, but parse then discards the whole info. The role
// is empty when absent, and the whole element is kept as text so that fields not read here stay
// available.
bool TransmissionParser::parseJoints(const TiXmlElement& transmission_el, const std::string& transmission_name,
                                     std::vector<JointInfo>& joints)
{
  const TiXmlElement* joint_el = transmission_el.FirstChildElement("joint");
  if (!joint_el)
  {
    ROS_ERROR_STREAM_NAMED("parser", "Dropping transmission '" << transmission_name << "': it has no joint element.");
    return false;
  }
  for (; joint_el; joint_el = joint_el->NextSiblingElement("joint"))
  {
    JointInfo joint;
    joint.name_ = nameOf(*joint_el);
    if (joint.name_.empty())
    {
      ROS_ERROR_STREAM_NAMED("parser", "Dropping transmission '" << transmission_name
                                                                 << "': one of its joints has no name attribute.");
      return false;
    }
    joint.hardware_interfaces_ = hardwareInterfaces(*joint_el);
    joint.role_ = childText(*joint_el, "role");
    joint.xml_element_ = elementText(*joint_el);
    joints.push_back(joint);
  }
  return true;
}

// Same rules as parseJoints, but actuators get no role; only their name, interfaces and element
// text are read.
bool TransmissionParser::parseActuators(const TiXmlElement& transmission_el, const std::string& transmission_name,
                                        std::vector<ActuatorInfo>& actuators)
{
  const TiXmlElement* actuator_el = transmission_el.FirstChildElement("actuator");
  if (!actuator_el)
  {
    ROS_ERROR_STREAM_NAMED("parser",
                           "Dropping transmission '" << transmission_name << "': it has no actuator element.");
    return false;
  }
  for (; actuator_el; actuator_el = actuator_el->NextSiblingElement("actuator"))
  {
    ActuatorInfo actuator;
    actuator.name_ = nameOf(*actuator_el);
    if (actuator.name_.empty())
    {
      ROS_ERROR_STREAM_NAMED("parser", "Dropping transmission '" << transmission_name
                                                                 << "': one of its actuators has no name attribute.");
      return false;
    }
    actuator.hardware_interfaces_ = hardwareInterfaces(*actuator_el);
    actuator.xml_element_ = elementText(*actuator_el);
    actuators.push_back(actuator);
  }
  return true;
}

}  // namespace transmission_interface
