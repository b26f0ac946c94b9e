#ifndef TAMO_TRANSMISSIONS_TRANSMISSION_PRIMER_H
#define TAMO_TRANSMISSIONS_TRANSMISSION_PRIMER_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ros/node_handle.h>

#include <quillex/QLXClient.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/SideDependentList.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

namespace transmission_interface
{
struct TransmissionInfo;
}

namespace robot_transmission_interface
{
// Raised, after its message was logged, where the primer cannot go on
// (transport core not running, an actuator element without a node name, an
// actuator field missing). Nothing has been written to shared memory by then.
class TransmissionPrimerStop : public std::runtime_error
{
public:
  explicit TransmissionPrimerStop(const std::string& message) : std::runtime_error(message) {}
};

/**
 * Seeds the ankle and torso actuators' encoder offsets and the wrist pushrod
 * positions from the joint angle sensors, once, before the real-time loop
 * starts. The robot description only tells which limbs exist; the shared-
 * memory paths of each limb are fixed.
 *
 * Messages go to rosconsole on "ros.tamo_transmissions". Every field is
 * attached only when its declared element type fits: float32 of 4 bytes for
 * angles, offsets and positions, a 2- or 4-byte integer for the offset-mode
 * word, each big-endian; any other declaration counts as a missing field.
 *
 * A joint angle outside the limits that the description's `joint` element
 * gives the joint of that role ("roll", "pitch") in the limb's transmission,
 * widened by kLimitMargin on either side, leaves the limb unprimed; so does a
 * transmission that gives one of its joints another role (or none), or one
 * role to two joints, since that joint's angle could not be checked.
 */
class TransmissionPrimer
{
public:
  // How far, in radians, a joint angle may lie outside the joint's limits
  // (sensor noise and calibration) and still be primed.
  static constexpr double kLimitMargin = 0.05;

  // Connects to the shared-memory server on the local machine
  // (QLX::localCoreUri()). ROS must be initialised: a node handle is created.
  // Throws TransmissionPrimerStop when the server is not running.
  TransmissionPrimer();
  ~TransmissionPrimer();
  TransmissionPrimer(const TransmissionPrimer&) = delete;
  TransmissionPrimer& operator=(const TransmissionPrimer&) = delete;

  // Finds the limbs named by the robot description in the parameter and
  // attaches their fields. A limb whose joint angle sensors are missing is
  // skipped with a message; a missing actuator field throws
  // TransmissionPrimerStop. True when the description was read and every
  // limb it names has all of its fields.
  bool initializeFromRosRobotDescription(const std::string& param, const ros::NodeHandle& nh);

  // Reads the joint angles of every limb found, computes its pushrod
  // positions and writes them, pulsing the ankle and torso actuators'
  // offset-mode words (1, then 0 after 300 ms). A limb with an angle outside
  // its joint's limits, or whose positions are not finite, is not written,
  // nor is any limb once the core no longer serves the fields. True when every limb named in the description was
  // written; otherwise the limbs left out are logged and the result is false.
  bool initializeLinearActuatorPositions();

  // The name attribute of the node child of an actuator element; throws
  // TransmissionPrimerStop (after logging) when there is none.
  std::string getActuatorNodeName(const std::string& actuatorXml);

  // For a program that ends on a signal: waits until the limb being written
  // (if any) is finished, with its offset-mode words back at 0, and keeps
  // every later write from starting. A primer that then comes to write a limb
  // waits until the process has ended.
  static void stopWriting();

private:
  enum class Limb
  {
    RightAnkle,
    LeftAnkle,
    RightWrist,
    LeftWrist,
    Torso
  };
  static std::string limbName(Limb limb);
  static Limb ankleOf(RobotSide::Side side) { return side == RobotSide::LEFT ? Limb::LeftAnkle : Limb::RightAnkle; }
  static Limb wristOf(RobotSide::Side side) { return side == RobotSide::LEFT ? Limb::LeftWrist : Limb::RightWrist; }
  static bool isAnkle(Limb limb) { return limb == Limb::RightAnkle || limb == Limb::LeftAnkle; }
  // The side of an ankle or a wrist.
  static RobotSide::Side sideOf(Limb limb)
  {
    return limb == Limb::LeftAnkle || limb == Limb::LeftWrist ? RobotSide::LEFT : RobotSide::RIGHT;
  }
  bool found(Limb limb) const { return foundLimbs.count(limb) > 0; }

  // A joint of a limb's transmission and its position limits from the
  // description (rad), when it gives them. Swapped: both limits finite, the
  // lower above the upper (then not limited).
  struct LimbJoint
  {
    std::string name;
    bool limited = false;
    bool swapped = false;
    double lower = 0.0;
    double upper = 0.0;
  };
  using JointLimits = std::map<std::string, LimbJoint>;
  // The transmissions whose joint roles were judged for a limb (each is
  // judged, and logged, once).
  using RolesJudged = std::set<std::pair<const transmission_interface::TransmissionInfo*, Limb>>;

  // Reading the description (TransmissionPrimerDescription.cpp).
  // The description text in the parameter and its transmissions; false, with
  // a message, when there is none, it nests too deep or does not parse.
  static bool readDescription(const std::string& param, const ros::NodeHandle& nh, std::string& description,
                              std::vector<transmission_interface::TransmissionInfo>& transmissions);
  // The description's joints that have a limit element, by name.
  static JointLimits readJointLimits(const std::string& description);
  // Names the limbs that an actuator's node drives and attaches their fields.
  // False when the node names no limb, so that no step runs for it.
  bool takeLimbsOf(const std::string& node, const transmission_interface::TransmissionInfo& transmission,
                   const JointLimits& limits, RolesJudged& judged);
  bool takeLimb(Limb limb, const transmission_interface::TransmissionInfo& transmission, const JointLimits& limits,
                RolesJudged& judged);
  // False, with a message, when the transmission's joint roles leave the
  // limb's angles unchecked; the limb is then refused.
  bool rolesKnown(Limb limb, const transmission_interface::TransmissionInfo& transmission, RolesJudged& judged);
  // Notes the roll and pitch joints of the limb that the transmission drives.
  void noteJoints(Limb limb, const transmission_interface::TransmissionInfo& transmission, const JointLimits& limits);

  // Attaching the fields (TransmissionPrimerFields.cpp).
  enum class FieldKind
  {
    Float32,
    ModeWord
  };
  // The field's resource, or an empty pointer when it does not exist or its
  // declaration does not fit the kind.
  std::shared_ptr<QLX::Resource> attach(const std::string& path, FieldKind kind);
  using Fields = control_utils::SideDependentList<std::shared_ptr<QLX::Resource>>;
  // The limb's roll and pitch sensors under node; false, with a message, when
  // one is missing.
  bool attachAngleSensors(Limb limb, const std::string& node, const std::string& rollField,
                          const std::string& pitchField, std::map<std::string, std::shared_ptr<QLX::Resource>>& joints);
  // The left and right actuators' offset and offset-mode words under node;
  // a missing one stops the primer with the message.
  void attachOffsetFields(const std::string& node, const std::string& message, Fields& offsets, Fields& modes);
  bool attachLimb(Limb limb);
  bool ankleStep(RobotSide::Side side);
  bool wristStep(RobotSide::Side side);
  bool torsoStep();
  static double readAngle(const std::shared_ptr<QLX::Resource>& sensor);
  static void writePosition(const std::shared_ptr<QLX::Resource>& field, double value);
  static void pulse(const std::shared_ptr<QLX::Resource>& modeWord);

  // Priming (TransmissionPrimerLimbs.cpp).
  bool primeLimb(Limb limb);
  bool primeAnkle(RobotSide::Side side);
  bool primeWrist(RobotSide::Side side);
  bool primeTorso();
  bool reachable(Limb limb, const Eigen::Vector2d& positions, const std::string& angles);
  // False, with a message naming the joint and the angle, when the angle that
  // the limb's sensor of `role` reads lies outside that joint's limits.
  bool withinLimits(Limb limb, const std::string& role, double angle);
  // False, with a message, when the core no longer serves what this process
  // mapped (it stopped or restarted since the fields were attached).
  bool coreServes(Limb limb);
  // Runs write under the write lock, unless the core no longer serves the
  // limb's fields; true when it ran.
  bool writeLocked(Limb limb, const std::function<void()>& write);
  // The left and right actuators' encoder offsets, then their offset-mode
  // words pulsed, right first.
  static void writeOffsets(Fields& offsets, Fields& modes, const Eigen::Vector2d& p);

  std::map<RobotSide::Side, std::map<std::string, std::shared_ptr<QLX::Resource>>> ankleJointResources;
  std::map<RobotSide::Side, std::map<std::string, std::shared_ptr<QLX::Resource>>> wristJointResources;
  std::map<RobotSide::Side, AnklePushrodTransmission> ankleTransmissions;
  std::map<RobotSide::Side, WristPushrodTransmission> wristTransmissions;
  std::map<RobotSide::Side, Fields> ankleOffsetResources;
  std::map<RobotSide::Side, Fields> wristPositionResources;
  Fields torsoOffsetResources;
  std::map<RobotSide::Side, Fields> ankleOffsetModeResources;
  Fields torsoOffsetModeResources;
  std::map<std::string, std::shared_ptr<QLX::Resource>> torsoJointResources;
  TorsoPushrodTransmission torsoTransmission;

  std::string torsoNode;
  std::string rightAnkleNode;
  std::string leftAnkleNode;
  std::string rightWristNode;
  std::string leftWristNode;
  std::string wristRollSensorField;
  std::string wristPitchSensorField;
  std::string ankleRollSensorField;
  std::string anklePitchSensorField;
  std::string torsoRollSensorField;
  std::string torsoPitchSensorField;
  std::string offsetField;
  std::string offsetModeField;
  std::string wristPositionField;

  std::shared_ptr<QLX::QLXClient> qlxClient;

  ros::NodeHandle nodeHandle;

  // Limbs that the description names, whether or not they were found.
  std::set<Limb> namedLimbs;
  // Limbs whose fields were all attached.
  std::set<Limb> foundLimbs;
  // Limbs whose transmission gives roles the primer does not know: never primed.
  std::set<Limb> refusedLimbs;
  // Per limb, its transmission's joints by role ("roll", "pitch").
  std::map<Limb, std::map<std::string, LimbJoint>> limbJoints;
};

}  // namespace robot_transmission_interface

#endif
