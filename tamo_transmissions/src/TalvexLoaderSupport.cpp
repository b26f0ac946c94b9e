/*
 * Implements the shared Talvex loader checks by calling ros_control's protected TransmissionLoader
 * readers through a private subclass. hasOneActuatorAndFourJoints checks the dimensions.
 * jointConfig parses each joint's XML once and maps its role to a position in the given role list.
 * It then rejects duplicate roles and finally reads reductions and offsets in role order rather
 * than joint order. The parsed documents are kept alive between those two passes.
 */
#include "TalvexLoaderSupport.h"

#include <array>
#include <cstddef>

#include <ros/console.h>
#include <tinyxml.h>

#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
namespace talvex_loader
{
namespace
{
// ros_control's readers and checks, which the loader base keeps protected.
struct Readers : transmission_interface::TransmissionLoader
{
  // Readers is never constructed; its static members are called through the class name. This
  // override only completes the base's load.
  TransmissionPtr load(const transmission_interface::TransmissionInfo&) override { return TransmissionPtr(); }
  using TransmissionLoader::BAD_TYPE;
  using TransmissionLoader::checkActuatorDimension;
  using TransmissionLoader::checkJointDimension;
  using TransmissionLoader::getJointOffset;
  using TransmissionLoader::getJointReduction;
  using TransmissionLoader::getJointRole;
  using TransmissionLoader::SUCCESS;
};

constexpr std::size_t kJoints = 4;
}  // namespace

bool hasOneActuatorAndFourJoints(const transmission_interface::TransmissionInfo& info)
{
  return Readers::checkActuatorDimension(info, 1) && Readers::checkJointDimension(info, kJoints);
}

bool jointConfig(const transmission_interface::TransmissionInfo& info, const std::string (&roles)[4],
                 std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                 std::map<std::string, unsigned int>& roleToJointIndex)
{
  // load has checked the count already; a direct caller may not have.
  if (!Readers::checkJointDimension(info, kJoints))
  {
    return false;
  }
  // Each parsed document is kept so that the second loop can read reductions and offsets from the
  // same element once all roles are known.
  std::array<TiXmlDocument, kJoints> documents;
  std::array<std::string, kJoints> jointRoles;
  // The joint that serves each role position, once the roles all differ.
  std::array<std::size_t, kJoints> server{};
  for (std::size_t i = 0; i < kJoints; ++i)
  {
    const transmission_interface::JointInfo& joint = info.joints_[i];
    documents[i].Parse(joint.xml_element_.c_str());
    const TiXmlElement* element = documents[i].RootElement();
    if (!element)
    {
      ROS_ERROR_STREAM_NAMED("parser", "Joint '" << joint.name_ << "' of transmission '" << info.name_
                                                 << "' holds no XML element.");
      return false;
    }
    // The role is read as required (true), so a missing or ill-typed role ends the check with the
    // reader's own message.
    if (Readers::getJointRole(*element, joint.name_, info.name_, true, jointRoles[i]) != Readers::SUCCESS)
    {
      return false;
    }
    // Linear search of roles. For example, thumbRoll stops at position 2, while a role outside the
    // list leaves position at kJoints.
    std::size_t position = 0;
    while (position < kJoints && roles[position] != jointRoles[i])
    {
      ++position;
    }
    if (position == kJoints)
    {
      ROS_ERROR_STREAM_NAMED("parser", "Joint '" << joint.name_ << "' of transmission '" << info.name_
                                                 << "' does not specify a valid <role> element. Got '" << jointRoles[i]
                                                 << "'.");
      return false;
    }
    // A duplicated role overwrites an earlier server entry here, but the duplicate check below
    // returns false before server is read.
    server[position] = i;
    roleToJointIndex[jointRoles[i]] = static_cast<unsigned int>(i);
  }
  // Compares every pair of roles. The message names joint a, the first of the matching pair.
  for (std::size_t a = 0; a < kJoints; ++a)
  {
    for (std::size_t b = a + 1; b < kJoints; ++b)
    {
      if (jointRoles[a] == jointRoles[b])
      {
        ROS_ERROR_STREAM_NAMED("parser", "Joints '" << info.joints_[a].name_ << "' of transmission '" << info.name_
                                                    << "' must be unique.");
        return false;
      }
    }
  }
  // Entries added here start at 1.0 and 0.0; resize keeps values the caller's vectors already
  // held, up to four.
  jointReductions.resize(kJoints, 1.0);
  jointOffsets.resize(kJoints, 0.0);
  for (std::size_t k = 0; k < kJoints; ++k)
  {
    // k is the role position and j the joint serving it, so output entry k follows the order of
    // roles, not of info.joints_.
    const std::size_t j = server[k];
    const TiXmlElement& element = *documents[j].RootElement();
    const std::string& name = info.joints_[j].name_;
    // The reduction and offset are optional (false), so only BAD_TYPE fails; a joint that lacks
    // them still passes.
    if (Readers::getJointReduction(element, name, info.name_, false, jointReductions[k]) == Readers::BAD_TYPE ||
        Readers::getJointOffset(element, name, info.name_, false, jointOffsets[k]) == Readers::BAD_TYPE)
    {
      return false;
    }
  }
  return true;
}

}  // namespace talvex_loader
}  // namespace robot_transmission_interface
