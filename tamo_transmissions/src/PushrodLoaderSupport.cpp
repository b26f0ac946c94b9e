/*
 * Implements the steps that the ankle, torso and wrist pushrod loaders share when they read a
 * transmission's description. A local subclass of the ros_control loader base makes its protected
 * static readers callable. Entries parses the XML text of the first two joint or actuator entries
 * once. configureRoles reads each entry's role, checks it against a RoleCell, and writes the
 * role-to-index map along with a table from role position to entry. jointConfig and actuatorConfig
 * read reductions and offsets through that table, so their output vectors are in role order, while
 * the last two helpers pick the force path from an api name and the robot side from a transmission
 * name.
 */
#include "PushrodLoaderSupport.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <kelvo_common_logging/Logger.h>
#include <ros/console.h>
#include <tinyxml.h>

#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>
#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
namespace pushrod_loader
{
namespace
{
// ros_control's readers and checks, which the loader base keeps protected.
struct Readers : transmission_interface::TransmissionLoader
{
  // Returns an empty pointer; what this file uses of the struct is the static readers and result
  // codes that the using-declarations below make public.
  TransmissionPtr load(const transmission_interface::TransmissionInfo&) override { return TransmissionPtr(); }
  using TransmissionLoader::BAD_TYPE;
  using TransmissionLoader::checkActuatorDimension;
  using TransmissionLoader::checkJointDimension;
  using TransmissionLoader::getActuatorReduction;
  using TransmissionLoader::getActuatorRole;
  using TransmissionLoader::getJointOffset;
  using TransmissionLoader::getJointReduction;
  using TransmissionLoader::getJointRole;
  using TransmissionLoader::SUCCESS;
};

// Names and parsed elements of a transmission's two joint or actuator entries.
class Entries
{
public:
  // Reads indexes 0 and 1 with no bounds check, so infos must hold at least two entries;
  // jointConfig and actuatorConfig run the dimension check with 2 before building one.
  template <class Info>
  explicit Entries(const std::vector<Info>& infos)
  {
    for (std::size_t i = 0; i < 2; ++i)
    {
      names_[i] = infos[i].name_;
      // Parse errors are not checked here; text with no element leaves element() null, which
      // configureRoles reports.
      documents_[i].Parse(infos[i].xml_element_.c_str());
    }
  }

  const std::string& name(std::size_t i) const { return names_[i]; }
  // The stored element, also when text after it does not parse; null when
  // the text holds no element at all.
  const TiXmlElement* element(std::size_t i) const { return documents_[i].RootElement(); }

private:
  std::array<std::string, 2> names_;
  // The parsed trees live here, so pointers from element() stay valid only as long as this Entries
  // object.
  std::array<TiXmlDocument, 2> documents_;
};

// Reads and checks both entries' roles, entry 0 completely before entry 1,
// then writes the role map. server[k] is the entry that takes role position
// k. kind is "Joint" or "Actuator".
template <class ReadRole>
bool configureRoles(const Entries& entries, const std::string& transmissionName, const std::string& kind,
                    const RoleCell& cell, ReadRole readRole, std::map<std::string, unsigned int>& roleMap,
                    std::array<std::size_t, 2>& server)
{
  std::string roles[2];
  for (std::size_t i = 0; i < 2; ++i)
  {
    const TiXmlElement* element = entries.element(i);
    if (!element)
    {
      ROS_ERROR_STREAM_NAMED("parser", kind << " '" << entries.name(i) << "' of transmission '" << transmissionName
                                            << "' holds no XML element.");
      return false;
    }
    // The role is read as required; any result other than SUCCESS ends the read, and entry 1 is
    // not looked at when entry 0 fails.
    if (readRole(*element, entries.name(i), transmissionName, true, roles[i]) != Readers::SUCCESS)
    {
      return false;
    }
    // Exact, case-sensitive match against the two names of the cell.
    if (roles[i] != cell.first && roles[i] != cell.second)
    {
      ROS_ERROR_STREAM_NAMED("parser", kind << " '" << entries.name(i) << "' of transmission '" << transmissionName
                                            << "' does not specify a valid <role> element. Got '" << roles[i]
                                            << "', expected '" << cell.first << cell.joiner << cell.second << "'.");
      return false;
    }
  }
  // Together with the previous check, this leaves exactly the two roles of the cell, one per
  // entry.
  if (roles[0] == roles[1])
  {
    ROS_ERROR_STREAM_NAMED("parser", kind << "s '" << entries.name(0) << "' and '" << entries.name(1)
                                          << "' of transmission '" << transmissionName
                                          << "' must have different roles. Both specify '" << roles[0] << "'.");
    return false;
  }
  // Example for ankle joints {"pitch", "roll"}: entry 0 says "roll" and entry 1 "pitch", so
  // listedInRoleOrder is false, roleMap gets pitch→1 and roll→0, and server becomes {1, 0},
  // meaning role position 0 (pitch) is read from entry 1. Only the two role keys of the map are
  // written.
  const bool listedInRoleOrder = roles[0] == cell.first;
  roleMap[cell.first] = listedInRoleOrder ? 0 : 1;
  roleMap[cell.second] = listedInRoleOrder ? 1 : 0;
  server = listedInRoleOrder ? std::array<std::size_t, 2>{ 0, 1 } : std::array<std::size_t, 2>{ 1, 0 };
  return true;
}

}  // namespace

// On a false return after the role step, roleToJointIndex has already been written while the
// vectors may be partly filled.
bool jointConfig(const transmission_interface::TransmissionInfo& info, const RoleCell& roles,
                 std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                 std::map<std::string, unsigned int>& roleToJointIndex)
{
  // load has checked this already; callers of the static readers may not have.
  if (!Readers::checkJointDimension(info, 2))
  {
    return false;
  }
  const Entries entries(info.joints_);
  std::array<std::size_t, 2> server;
  if (!configureRoles(entries, info.name_, "Joint", roles, &Readers::getJointRole, roleToJointIndex, server))
  {
    return false;
  }
  // resize adds 1.0 and 0.0 only for positions that did not exist; index k of each vector then
  // receives the value of the entry holding role position k.
  jointReductions.resize(2, 1.0);
  jointOffsets.resize(2, 0.0);
  for (std::size_t k = 0; k < 2; ++k)
  {
    // configureRoles returned false for any entry without an element, so element() is not null
    // here.
    const TiXmlElement& element = *entries.element(server[k]);
    const std::string& name = entries.name(server[k]);
    // Both values are optional (required is false); only a BAD_TYPE result fails the call, and the
    // offset is not read once the reduction has failed.
    if (Readers::getJointReduction(element, name, info.name_, false, jointReductions[k]) == Readers::BAD_TYPE ||
        Readers::getJointOffset(element, name, info.name_, false, jointOffsets[k]) == Readers::BAD_TYPE)
    {
      return false;
    }
  }
  return true;
}

bool actuatorConfig(const transmission_interface::TransmissionInfo& info, const RoleCell& roles,
                    std::vector<double>& actuatorReductions, std::map<std::string, unsigned int>& roleToActuatorIndex)
{
  if (!Readers::checkActuatorDimension(info, 2))
  {
    return false;
  }
  const Entries entries(info.actuators_);
  std::array<std::size_t, 2> server;
  if (!configureRoles(entries, info.name_, "Actuator", roles, &Readers::getActuatorRole, roleToActuatorIndex, server))
  {
    return false;
  }
  // New positions start at 0.0 here, against 1.0 for joint reductions.
  actuatorReductions.resize(2, 0.0);
  for (std::size_t k = 0; k < 2; ++k)
  {
    const TiXmlElement& element = *entries.element(server[k]);
    if (Readers::getActuatorReduction(element, entries.name(server[k]), info.name_, false, actuatorReductions[k]) ==
        Readers::BAD_TYPE)
    {
      return false;
    }
  }
  return true;
}

bool hasTwoActuatorsAndTwoJoints(const transmission_interface::TransmissionInfo& info)
{
  // Short-circuits: when the actuator count fails, the joints are not checked.
  return Readers::checkActuatorDimension(info, 2) && Readers::checkJointDimension(info, 2);
}

bool usesLoadCells(const transmission_interface::ActuatorInfo& actuator, const std::string& category,
                   const std::string& linkage)
{
  const std::string api =
      transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(actuator.xml_element_, "api", "name");
  // Substring match anywhere in the api name, in the lowercase and capitalised spellings only;
  // "FUTEK" matches neither.
  auto contains = [&api](const char* text) { return api.find(text) != std::string::npos; };
  // Renishaw is tested first, so a name holding both spellings returns false.
  if (contains("renishaw") || contains("Renishaw"))
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::INFO,
                                    "Using renishaw for force control on actuator: " + actuator.name_);
    return false;
  }
  if (contains("futek") || contains("Futek"))
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::INFO,
                                    "Using futek for force control on actuator: " + actuator.name_);
    return true;
  }
  // Example: api "abc" for an ankle gives "Invalid API type: abc in ankle pushrod transmissions",
  // logged at ERROR and then thrown.
  const std::string message = "Invalid API type: " + api + " in " + linkage + " pushrod transmissions";
  KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR, message);
  throw std::runtime_error(message);
}

bool sideFromName(const std::string& name, RobotSide::Side& side)
{
  auto beginsWith = [&name](const char* prefix) {
    // compare with a count past the name's end uses what is there, so a name shorter than the
    // prefix does not match and nothing throws; position 0 is always in range.
    return name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
  };
  // Example: "leftWrist" gives LEFT; "LEFT_wrist" and "wristLeft" give false. On false, side is
  // not written.
  if (beginsWith("Left") || beginsWith("left"))
  {
    side = RobotSide::LEFT;
    return true;
  }
  if (beginsWith("Right") || beginsWith("right"))
  {
    side = RobotSide::RIGHT;
    return true;
  }
  ROS_ERROR_STREAM_NAMED("parser", "Cannot determine which side of robot is being referenced.");
  return false;
}

}  // namespace pushrod_loader
}  // namespace robot_transmission_interface
