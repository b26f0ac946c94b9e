/*
 * Checks a robot description before the robot interface builds joints and actuators from its
 * transmissions, and logs what it finds. repeatedName returns the first transmission or actuator
 * name that is listed in a way that cannot be built, and locates the elements in the text with
 * TinyXML so that its message gives lines and columns. JointListings::admit records each joint's
 * first transmission and refuses a joint shared by an ordinary and a forearm-controller
 * transmission. The warn functions log problems that do not stop the build: undeclared joints,
 * empty hardwareInterface elements, and why no joint came out.
 */
#include "DescriptionChecks.h"

#include <tamo_description_check/DescriptionCheck.h>
#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>

#include <kelvo_common_logging/Logger.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

namespace robot_hardware_interface
{
namespace detail
{
// Category of every message logged here except descriptionAccepted's, which takes its category
// from the caller.
const char* const kAddJointsCategory = "orvane.RobotInterface.addJointsAndActuators";

namespace
{
using transmission_interface::TransmissionInfo;

// Where a parsed transmission's element and its actuator elements stand in
// the description text (TinyXML's 1-based rows and columns; 0: not found).
struct TextPlace
{
  // A line of 0 is what placeText prints as "an unknown line".
  int line = 0;
  int column = 0;
};
struct TransmissionPlaces
{
  TextPlace transmission;
  std::vector<TextPlace> actuators;
};

std::string childText(const TiXmlElement& parent, const char* child)
{
  // Yields "" both for a missing child and for one without text; callers treat the two alike.
  const TiXmlElement* element = parent.FirstChildElement(child);
  return element && element->GetText() ? element->GetText() : "";
}

// The names of an element's children of that kind, in order.
std::vector<std::string> childNames(const TiXmlElement& parent, const char* child)
{
  std::vector<std::string> names;
  for (const TiXmlElement* element = parent.FirstChildElement(child); element;
       element = element->NextSiblingElement(child))
    names.push_back(element->Attribute("name") ? element->Attribute("name") : "");
  return names;
}

bool describes(const TiXmlElement& element, const TransmissionInfo& info)
{
  // A match needs the name, the type text and the joint and actuator names in the same order;
  // vector equality is order-sensitive.
  if (!element.Attribute("name") || info.name_ != element.Attribute("name") || info.type_ != childText(element, "type"))
    return false;
  std::vector<std::string> joints, actuators;
  for (const auto& joint : info.joints_)
    joints.push_back(joint.name_);
  for (const auto& actuator : info.actuators_)
    actuators.push_back(actuator.name_);
  return joints == childNames(element, "joint") && actuators == childNames(element, "actuator");
}

// The places of the parser's transmissions: each is the first transmission
// element, after the one matched before it, with its name, type, joints and
// actuators (the parser keeps document order and drops only incomplete ones).
std::vector<TransmissionPlaces> transmissionPlaces(const std::string& urdf, const std::vector<TransmissionInfo>& infos)
{
  // Sized to infos, so a parsed transmission whose element is never found keeps zeroed places.
  std::vector<TransmissionPlaces> places(infos.size());
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  const TiXmlElement* element = root ? root->FirstChildElement("transmission") : nullptr;
  for (std::size_t i = 0; i < infos.size() && element; ++i)
  {
    const TiXmlElement* candidate = element;
    // Searches onward from just after the last match: with elements A, B (incomplete), C and
    // parsed A, C, B is passed over while looking for C.
    while (candidate && !describes(*candidate, infos[i]))
      candidate = candidate->NextSiblingElement("transmission");
    // No match leaves element where it was, so the next parsed transmission is searched from the
    // same point.
    if (!candidate)
      continue;
    places[i].transmission = { candidate->Row(), candidate->Column() };
    for (const TiXmlElement* actuator = candidate->FirstChildElement("actuator"); actuator;
         actuator = actuator->NextSiblingElement("actuator"))
      places[i].actuators.push_back({ actuator->Row(), actuator->Column() });
    element = candidate->NextSiblingElement("transmission");
  }
  return places;
}

// "line 12", with the column where both places share a line.
std::string placeText(const TextPlace& place, const TextPlace& other)
{
  if (place.line == 0)
    return "an unknown line";
  std::string text = "line " + std::to_string(place.line);
  if (place.line == other.line)
    text += ", column " + std::to_string(place.column);
  return text;
}

// The node and api an actuator element names; empty when it names none (the
// build then reports the element itself).
std::pair<std::string, std::string> nodeAndApi(const std::string& xml)
{
  using transmission_utils::TransmissionUtils;
  try
  {
    return { TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name"),
             TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name") };
  }
  catch (const std::exception&)
  {
    // Any failure yields two empty strings, so two actuators that both name no driver compare
    // equal below.
    return {};
  }
}

// One actuator entry: its transmission's index and its own within it.
struct Listing
{
  std::size_t transmission;
  std::size_t actuator;
};

// The parser's transmissions and where they stand, for the messages.
struct Listed
{
  // A reference to the caller's vector: a Listed must not outlive the infos it was built from.
  const std::vector<TransmissionInfo>& infos;
  std::vector<TransmissionPlaces> places;

  TextPlace actuatorPlace(const Listing& listing) const
  {
    const auto& at = places[listing.transmission].actuators;
    // Returns an unknown place when the text showed fewer actuator elements than the parser read,
    // as when the transmission element was not found.
    return listing.actuator < at.size() ? at[listing.actuator] : TextPlace();
  }
  const transmission_interface::ActuatorInfo& actuator(const Listing& listing) const
  {
    return infos[listing.transmission].actuators_[listing.actuator];
  }
};

std::string twiceNamedTransmission(const std::string& name, const TextPlace& first, const TextPlace& second)
{
  return "Transmission " + name + " is named twice in the robot description: at " + placeText(first, second) +
         " and at " + placeText(second, first) +
         ". Each transmission needs a name of its own (the second's handles would replace the first's).";
}

// The reason to refuse a forearm-controller actuator that two transmissions
// share on different drivers; empty when both name the same node and api.
std::string sharedOnOtherDriver(const Listed& listed, const Listing& first, const Listing& second,
                                const std::string& firstAt, const std::string& secondAt)
{
  const auto firstDriver = nodeAndApi(listed.actuator(first).xml_element_);
  const auto secondDriver = nodeAndApi(listed.actuator(second).xml_element_);
  // Equal node and api, both empty included, allow the share.
  if (firstDriver == secondDriver)
    return "";
  return "Forearm-controller actuator " + listed.actuator(second).name_ + " is named by transmission " +
         listed.infos[first.transmission].name_ + " at " + firstAt + " (node " + firstDriver.first + ", api " +
         firstDriver.second + ") and by transmission " + listed.infos[second.transmission].name_ + " at " + secondAt +
         " (node " + secondDriver.first + ", api " + secondDriver.second +
         "); a forearm-controller actuator that several transmissions share names the same node and api in each.";
}

// The reason to refuse an actuator that `second` lists after `first` did;
// empty when the two may share it.
std::string actuatorListedAgain(const Listed& listed, const Listing& first, const Listing& second)
{
  const std::string& name = listed.actuator(second).name_;
  const TransmissionInfo& firstInfo = listed.infos[first.transmission];
  const TransmissionInfo& info = listed.infos[second.transmission];
  const TextPlace firstPlace = listed.actuatorPlace(first);
  const TextPlace secondPlace = listed.actuatorPlace(second);
  const std::string firstAt = placeText(firstPlace, secondPlace);
  const std::string secondAt = placeText(secondPlace, firstPlace);

  // The same transmission names the actuator twice.
  if (first.transmission == second.transmission)
    return "Actuator " + name + " is named twice in transmission " + info.name_ + ": at " + firstAt + " and at " +
           secondAt +
           ". Each actuator of a transmission needs a name of its own (both would share one record: the "
           "transmission would read one actuator's values for both, and the other would never receive a "
           "command).";
  const bool firstTalvex = isTalvexType(firstInfo.type_);
  // One forearm-controller and one ordinary transmission; the ternaries put the ordinary one's
  // name and place first whichever came first.
  if (firstTalvex != isTalvexType(info.type_))
  {
    const std::string& ordinary = firstTalvex ? info.name_ : firstInfo.name_;
    const std::string& forearm = firstTalvex ? firstInfo.name_ : info.name_;
    return "Actuator " + name + " is named by the transmission " + ordinary + " at " +
           (firstTalvex ? secondAt : firstAt) + " and by the forearm-controller transmission " + forearm + " at " +
           (firstTalvex ? firstAt : secondAt) + "; an actuator can belong to only one of them.";
  }
  // Two ordinary transmissions may never share; only two forearm-controller transmissions reach
  // the driver comparison.
  if (!firstTalvex)
    return "Actuator " + name + " is named by transmission " + firstInfo.name_ + " at " + firstAt +
           " and again by transmission " + info.name_ + " at " + secondAt +
           ". An actuator belongs to one transmission only (both would drive one record, and one's commands "
           "would replace the other's).";
  return sharedOnOtherDriver(listed, first, second, firstAt, secondAt);
}

// Why the transmission parser drops the transmission element (it reads only
// complete ones); empty when it reads it.
std::string droppedBecause(const TiXmlElement& transmission)
{
  // Checks run in this order and only the first failing one is reported; an empty name attribute
  // counts as missing.
  if (!transmission.Attribute("name") || !*transmission.Attribute("name"))
    return "has no name attribute";
  if (childText(transmission, "type").empty())
    return "has no type element (or an empty one)";
  for (const char* part : { "joint", "actuator" })
  {
    const std::vector<std::string> names = childNames(transmission, part);
    if (names.empty())
      return std::string("has no ") + part + " element";
    if (std::find(names.begin(), names.end(), "") != names.end())
      return std::string("has ") + (part[0] == 'a' ? "an " : "a ") + part + " element without a name attribute";
  }
  return "";
}
}  // namespace

bool descriptionAccepted(const std::string& urdf, const char* category)
{
  const std::string problem = tamo_description_check::descriptionProblem(urdf);
  // descriptionProblem returns an empty text for an accepted description.
  if (problem.empty())
    return true;
  KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR, "Invalid robot description: " + problem + ".");
  return false;
}

bool isTalvexType(const std::string& type)
{
  // Only these two exact type strings count as forearm-controller transmissions.
  return type == "robot_transmission_interface/TalvexForearmTransmission" ||
         type == "robot_transmission_interface/TalvexFingerTransmission";
}

std::set<std::string> jointElementNames(const std::string& urdf)
{
  std::set<std::string> names;
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  // A parse error or a missing root gives an empty set, which warnAboutUndeclaredJoints reads as
  // nothing to check against.
  if (!root)
    return names;
  for (const TiXmlElement* joint = root->FirstChildElement("joint"); joint; joint = joint->NextSiblingElement("joint"))
    if (const char* name = joint->Attribute("name"))
      names.insert(name);
  return names;
}

void warnAboutUndeclaredJoints(const TransmissionInfo& info, const std::set<std::string>& declaredJoints)
{
  // With no declared joints every joint would be warned about, so no check is made.
  if (declaredJoints.empty())
    return;
  for (const auto& joint : info.joints_)
    if (!declaredJoints.count(joint.name_))
      KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::WARN,
                                      "Transmission " + info.name_ + " names joint " + joint.name_ +
                                          ", which the robot description does not declare; it is added all the same.");
}

void warnAboutEmptyInterfaces(const TransmissionInfo& info)
{
  for (const auto& joint : info.joints_)
  {
    TiXmlDocument doc;
    // Each joint's own element text is parsed on its own; if it does not parse, element is null
    // and nothing is logged for that joint.
    doc.Parse(joint.xml_element_.c_str());
    const TiXmlElement* element = doc.RootElement();
    bool empty = false;
    for (const TiXmlElement* hardwareInterface = element ? element->FirstChildElement("hardwareInterface") : nullptr;
         hardwareInterface && !empty; hardwareInterface = hardwareInterface->NextSiblingElement("hardwareInterface"))
      empty = hardwareInterface->GetText() == nullptr;
    if (empty)
      KelvoCommonLogging::Logger::log(
          kAddJointsCategory, KelvoCommonLogging::WARN,
          "Joint " + joint.name_ + " of transmission " + info.name_ +
              " has an empty hardwareInterface element, which names no interface and is skipped" +
              (joint.hardware_interfaces_.empty() ? "; the joint is added as a passive joint (a state handle only)." :
                                                    "."));
  }
}

void warnAboutNoJoints(const std::string& urdf)
{
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  // Taken even on error; the loop below also checks doc.Error before using it.
  const TiXmlElement* root = doc.RootElement();
  std::string why;
  // The parse error, if any, comes first; each transmission's reason is then appended after "; ".
  if (doc.Error() || !root)
    why = "the robot description does not parse as XML (" + std::string(doc.ErrorDesc() ? doc.ErrorDesc() : "") +
          " at line " + std::to_string(doc.ErrorRow()) + ")";
  for (const TiXmlElement* transmission = root && !doc.Error() ? root->FirstChildElement("transmission") : nullptr;
       transmission; transmission = transmission->NextSiblingElement("transmission"))
  {
    const char* name = transmission->Attribute("name");
    const std::string reason = droppedBecause(*transmission);
    why += std::string(why.empty() ? "the transmission parser dropped " : "; ") + "transmission '" +
           (name ? name : "") + "' (line " + std::to_string(transmission->Row()) + "): it " +
           (reason.empty() ? "was not given to the robot interface" : reason);
  }
  // Reached only when the text parses and has no transmission element under its root.
  if (why.empty())
    why =
        "the robot description has no transmission element under its root element (a plain URDF): this robot "
        "interface builds joints from transmissions only";
  KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::WARN,
                                  "The robot has no joints: " + why +
                                      ". Controllers find no joint to claim; add a complete transmission (name, "
                                      "type, joints and actuators) for each driven joint.");
}

std::string repeatedName(const std::string& urdf, const std::vector<TransmissionInfo>& infos)
{
  // Returns only the first problem, scanning transmissions in parser order and each one's name
  // before its actuators.
  const Listed listed{ infos, transmissionPlaces(urdf, infos) };
  std::map<std::string, std::size_t> transmissions;
  std::map<std::string, Listing> actuators;
  for (std::size_t t = 0; t < infos.size(); ++t)
  {
    const auto earlier = transmissions.emplace(infos[t].name_, t);
    // emplace keeps the first index for a name, so the message places the first and the repeated
    // element.
    if (!earlier.second)
      return twiceNamedTransmission(infos[t].name_, listed.places[earlier.first->second].transmission,
                                    listed.places[t].transmission);
    for (std::size_t a = 0; a < infos[t].actuators_.size(); ++a)
    {
      // Each later listing is compared with the first one only: an actuator listed by T0, T1 and
      // T2 is checked as T0 with T1, then T0 with T2.
      const auto first = actuators.emplace(infos[t].actuators_[a].name_, Listing{ t, a });
      if (first.second)
        continue;
      const std::string reason = actuatorListedAgain(listed, first.first->second, Listing{ t, a });
      if (!reason.empty())
        return reason;
    }
  }
  return "";
}

// The first transmission to list a joint keeps it; joints of this transmission before a refused
// one stay recorded.
bool JointListings::admit(const TransmissionInfo& info, bool talvex)
{
  for (const auto& joint : info.joints_)
  {
    const auto first = listed_.emplace(joint.name_, FirstListing{ info.name_, talvex, joint.hardware_interfaces_ });
    if (first.second)
      continue;
    const FirstListing& kept = first.first->second;
    // One record cannot be both kinds: the second one's handles would
    // replace the first's and its commands would never reach it.
    if (kept.talvex != talvex)
    {
      const std::string& ordinary = talvex ? kept.transmission : info.name_;
      const std::string& forearm = talvex ? info.name_ : kept.transmission;
      KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR,
                                      "Joint " + joint.name_ + " is listed by the transmission " + ordinary +
                                          " and by the forearm-controller transmission " + forearm +
                                          "; a joint can belong to only one of them.");
      return false;
    }
    // The joint keeps the first listing's interfaces; each interface only the later listing names
    // is warned about and dropped.
    for (const auto& hardwareInterface : joint.hardware_interfaces_)
      if (std::find(kept.interfaces.begin(), kept.interfaces.end(), hardwareInterface) == kept.interfaces.end())
        KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::WARN,
                                        "Joint " + joint.name_ + " listed again by transmission " + info.name_ +
                                            ": its hardware interface " + hardwareInterface +
                                            " is dropped; the joint keeps the interfaces of transmission " +
                                            kept.transmission + ".");
  }
  return true;
}

}  // namespace detail
}  // namespace robot_hardware_interface
