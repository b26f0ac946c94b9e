#ifndef TAMO_ROBOT_INTERFACE_TEST_PLUGINS_RECORDING_H
#define TAMO_ROBOT_INTERFACE_TEST_PLUGINS_RECORDING_H

#include <tamo_robot_interface/ActuatorInterface.h>
#include <tamo_robot_interface/BaseJointActuator.h>
#include <tamo_robot_interface/BaseTalvexJointActuator.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/TalvexActuatorsInterface.h>

#include <transmission_interface/transmission.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tamo_test
{
// What the recording plug-ins did, in order, shared by the plug-in library
// and the tests; and the names the tests told them to fail on.
class Journal
{
public:
  static Journal& instance();

  void record(const std::string& event);
  std::vector<std::string> events() const;
  // Events that start with prefix, in order.
  std::vector<std::string> events(const std::string& prefix) const;
  void clear();

  // Things whose name is in the set throw from their set-up step.
  void failOn(const std::string& name);
  bool shouldFail(const std::string& name) const;

  // How a four-value forearm-controller actuator of that name lays out its
  // values: a vector (by member name) sized other than four, a state pointer
  // (by member name) left off its vector.
  void sizeVector(const std::string& actuator, const std::string& vector, std::size_t size);
  std::size_t vectorSize(const std::string& actuator, const std::string& vector, std::size_t otherwise) const;
  void misplacePointer(const std::string& actuator, const std::string& pointer);
  bool pointerMisplaced(const std::string& actuator, const std::string& pointer) const;

private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::set<std::string> failing_;
  std::map<std::pair<std::string, std::string>, std::size_t> sizes_;
  std::set<std::pair<std::string, std::string>> misplaced_;
};

// Actuator plug-in that records its calls ("initialize <name> <node>",
// "<operation> <name>", "destroy actuator <name>"), and throws from
// initialize when told to.
class RecordingActuator : public robot_hardware_interface::ActuatorInterface
{
public:
  ~RecordingActuator() override;
  void initialize(const std::string& node, QLX::QLXClient* client) override;
  void updateStateData(const ros::Time& time) override;
  void updateStateCommand(const ros::Time& time) override;
  void updateModeData() override;
  // The simulation's side.
  void setStateData(const ros::Time& time) override;
  void getStateCommand(const ros::Time& time) override;

  QLX::QLXClient* client = nullptr;
};

class RecordingTalvexActuator : public robot_hardware_interface::TalvexActuatorsInterface
{
public:
  ~RecordingTalvexActuator() override;
};

// Forearm-controller actuator that makes room for the four values of each
// quantity in initialize, as a real one must ("talvex initialize <name>
// <node>"); the journal can make it size a vector otherwise or leave a state
// pointer elsewhere, and make initialize throw.
class FourValueTalvexActuator : public RecordingTalvexActuator
{
public:
  void initialize(const std::string& node, QLX::QLXClient* client) override;

  QLX::QLXClient* client = nullptr;
  // Where a misplaced state pointer points.
  double elsewhere[4] = { 0.0, 0.0, 0.0, 0.0 };
};

class RecordingTalvexJoint : public robot_hardware_interface::TalvexJointsInterface
{
public:
  ~RecordingTalvexJoint() override;
};

// Joint the test robots make in createJoint; records its destruction.
class RecordingJoint : public robot_hardware_interface::JointInterface
{
public:
  ~RecordingJoint() override;
};

class RecordingForceTorqueSensor : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  ~RecordingForceTorqueSensor() override;
  void makeHandle(const std::string& name, const std::string& calibrationFile) override;
  void update() override;
  void initialize(const std::string& node, QLX::QLXClient* client,
                  robot_variable::RobotVariableFactory* variableFactory) override;
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override;
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override;
};

// Identity transmission (value i of one side to value i of the other) that
// keeps the data of its latest call of each mapping operation.
class RecordingTransmission : public transmission_interface::Transmission
{
public:
  RecordingTransmission(const std::string& name, std::size_t joints, std::size_t actuators);
  ~RecordingTransmission() override;

  void actuatorToJointEffort(const transmission_interface::ActuatorData& act,
                             transmission_interface::JointData& jnt) override;
  void actuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                               transmission_interface::JointData& jnt) override;
  void actuatorToJointPosition(const transmission_interface::ActuatorData& act,
                               transmission_interface::JointData& jnt) override;
  void jointToActuatorEffort(const transmission_interface::JointData& jnt,
                             transmission_interface::ActuatorData& act) override;
  void jointToActuatorVelocity(const transmission_interface::JointData& jnt,
                               transmission_interface::ActuatorData& act) override;
  void jointToActuatorPosition(const transmission_interface::JointData& jnt,
                               transmission_interface::ActuatorData& act) override;
  std::size_t numActuators() const override { return actuators_; }
  std::size_t numJoints() const override { return joints_; }

  struct Call
  {
    transmission_interface::ActuatorData actuator;
    transmission_interface::JointData joint;
  };
  // By operation name ("actuatorToJointPosition", ...).
  std::map<std::string, Call> calls;
  // Operation names in call order.
  std::vector<std::string> order;

private:
  void note(const std::string& operation, const transmission_interface::ActuatorData& act,
            const transmission_interface::JointData& jnt);

  std::string name_;
  std::size_t joints_;
  std::size_t actuators_;
};

}  // namespace tamo_test

#endif
