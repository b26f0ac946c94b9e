#ifndef TAMO_ROBOT_INTERFACE_DESCRIPTION_CHECKS_H
#define TAMO_ROBOT_INTERFACE_DESCRIPTION_CHECKS_H

// What the robot interface checks in a description before (and while) it
// builds from it: the check every reader applies, names that must be unique,
// joints listed more than once. Used by the robot interface's own sources only.

#include <transmission_interface/transmission_info.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
namespace detail
{
extern const char* const kAddJointsCategory;

// False, with the reason logged under category, for a description that the
// check every reader applies refuses (too deep for the XML parser, joints
// that form no tree).
bool descriptionAccepted(const std::string& urdf, const char* category);

// A forearm or finger transmission, whose records are the forearm
// controller's.
bool isTalvexType(const std::string& type);

// Names of the description's joint elements (directly under the root).
std::set<std::string> jointElementNames(const std::string& urdf);

// A transmission joint that the description's joint elements lack is still
// built (descriptions without joint elements name their joints in the
// transmissions alone), but not without a word.
void warnAboutUndeclaredJoints(const transmission_interface::TransmissionInfo& info,
                               const std::set<std::string>& declaredJoints);

// A hardwareInterface element without text names no interface: the
// transmission parser drops it, and a joint that names no other interface is
// passive. Said once per joint entry that has one.
void warnAboutEmptyInterfaces(const transmission_interface::TransmissionInfo& info);

// A robot without joints is legal but almost never meant: says so, naming
// each transmission element that the transmission parser dropped and why, or
// that the description has none.
void warnAboutNoJoints(const std::string& urdf);

// The reason to refuse the description when a name that must be unique is
// given twice, naming it and both places; empty when there is none.
//
// - A transmission's name is its handles' name: each transmission needs one
//   of its own.
// - One transmission names each of its actuators once.
// - An ordinary actuator belongs to one transmission: two would drive one
//   record, and one's commands would replace the other's.
// - A forearm-controller actuator (the board that drives a hand) may be shared
//   by several forearm-controller transmissions, as one record, when each of
//   them names the same node and api; it cannot also be an ordinary one.
std::string repeatedName(const std::string& urdf, const std::vector<transmission_interface::TransmissionInfo>& infos);

// The joints listed so far, each with its first listing. A joint listed
// again shares the first record: it must be of the same kind, and it keeps
// the first listing's hardware interfaces.
class JointListings
{
public:
  // Notes the transmission's joints; false, with the reason logged, when one
  // of them was listed before by a transmission of the other kind. Logs each
  // hardware interface that a repeated listing names and loses.
  bool admit(const transmission_interface::TransmissionInfo& info, bool talvex);

private:
  struct FirstListing
  {
    std::string transmission;
    bool talvex;
    std::vector<std::string> interfaces;
  };
  std::map<std::string, FirstListing> listed_;
};

}  // namespace detail
}  // namespace robot_hardware_interface

#endif
