// Sample actuator plug-ins over the Strenda driver APIs: one rotary, and one
// linear in its encoder (renishaw) and load-cell (futek) variants.
//
// Robot side: updateStateData reads the driver's measured position,
// velocity and effort into the actuator's state; updateStateCommand writes
// the actuator's position, velocity and effort commands to the driver's set
// points. Simulation side, the reverse, so that the simulation plays the
// driver: setStateData writes the actuator's state into the driver's
// measured fields; getStateCommand reads the driver's set points into the
// actuator's commands.
//
// | value           | rotary              | linear renishaw    | linear futek       |
// |-----------------|---------------------|--------------------|--------------------|
// | position        | JointAPS_Angle_Rad  | JointAPS_Angle_Rad | JointAPS_Angle_Rad |
// | velocity        | JointAPS_Vel_Radps  | Linear_Vel_mps     | Linear_Vel_mps     |
// | effort          | JointTorque_Meas_Nm | JointForce_Meas_N  | LoadCell_N         |
// | position cmd    | Position_Des_Rad    | Position_Des_m     | Position_Des_m     |
// | velocity cmd    | Velocity_Des_Radps  | Velocity_Des_mps   | Velocity_Des_mps   |
// | effort cmd      | JointTorque_Des_Nm  | JointForce_Des_N   | JointForce_Des_N   |
//
// All are big-endian float32 fields under the actuator's node path.
#include <tamo_robot_interface/ActuatorInterface.h>

#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <strenda_api/StrendaAPI.h>
#include <strenda_api/StrendaAPI_linear_Renishaw.h>
#include <strenda_api/StrendaAPI_linear_futek.h>

#include <pluginlib/class_list_macros.hpp>

#include <array>
#include <optional>
#include <string>

namespace robot_hardware_interface
{
namespace sample
{
// The measured fields that the simulation side writes, in the order
// position, velocity, effort.
using MeasuredFields = std::array<const char*, 3>;

// A register word that carries no module yet (the topic maker makes bare
// words) is labelled with the Strenda tables, so that the sample robot runs
// without a driver process; labels that are there are kept.
void labelRegisters(const std::string& node, QLX::QLXClient* client)
{
  for (const char* reg : { "CtrlReg1", "CtrlReg2", "StatReg1", "StatReg2" })
  {
    const std::string name = node + "/" + reg;
    QLX::ResourceInfo info;
    try
    {
      info = client->getResourceInfo(name);
    }
    catch (const QLX::QLXException&)
    {
      continue;  // Subscribe reports it
    }
    if (!info.abstractInfo.count("module"))
      client->setAbstractInfo(name, "module", "strenda_registers");
    if (!info.abstractInfo.count("type"))
      client->setAbstractInfo(name, "type", reg);
  }
}

template <class Api>
class SampleStrendaActuator : public ActuatorInterface
{
public:
  explicit SampleStrendaActuator(const MeasuredFields& measured) : measuredNames_(measured) {}

  void initialize(const std::string& node, QLX::QLXClient* client) override
  {
    if (!client)
      throw QLX::QLXException("QLXClient is nullptr!");
    labelRegisters(node, client);
    api_.Subscribe(node, client);
    // Subscribe has checked that they are float32 fields.
    for (std::size_t i = 0; i < measured_.size(); ++i)
      measured_[i] = client->getResource(node + "/" + measuredNames_[i]);
  }

  void updateStateData(const ros::Time&) override
  {
    float p, v, e;
    api_.getPosition(p);
    api_.getVelocity(v);
    api_.getEffort(e);
    *statePositionPtr = p;
    *stateVelocityPtr = v;
    *stateEffortPtr = e;
  }

  void updateStateCommand(const ros::Time&) override
  {
    float p = static_cast<float>(*positionCommandPtr);
    float v = static_cast<float>(*velocityCommandPtr);
    float e = static_cast<float>(*effortCommandPtr);
    api_.setPositionCommand(p);
    api_.setVelocityCommand(v);
    api_.setEffortCommand(e);
  }

  void setStateData(const ros::Time&) override
  {
    const double values[3] = { *statePositionPtr, *stateVelocityPtr, *stateEffortPtr };
    for (std::size_t i = 0; i < measured_.size(); ++i)
      if (measured_[i])
        robot_variable_qlx::big_endian::store<float>(measured_[i]->getPtr(QLX::Resource::WRITE),
                                                     static_cast<float>(values[i]));
  }

  void getStateCommand(const ros::Time&) override
  {
    float p, v, e;
    api_.getPositionCommand(p);
    api_.getVelocityCommand(v);
    api_.getEffortCommand(e);
    *positionCommandPtr = p;
    *velocityCommandPtr = v;
    *effortCommandPtr = e;
  }

private:
  Api api_;
  MeasuredFields measuredNames_;
  std::array<std::optional<QLX::Resource>, 3> measured_;
};

}  // namespace sample

class SampleStrendaRotaryActuator : public sample::SampleStrendaActuator<strenda_api::StrendaAPI>
{
public:
  SampleStrendaRotaryActuator()
    : SampleStrendaActuator({ "JointAPS_Angle_Rad", "JointAPS_Vel_Radps", "JointTorque_Meas_Nm" })
  {
  }
};

class SampleStrendaLinearActuator_renishaw
  : public sample::SampleStrendaActuator<strenda_api::StrendaAPI_linear_Renishaw>
{
public:
  SampleStrendaLinearActuator_renishaw()
    : SampleStrendaActuator({ "JointAPS_Angle_Rad", "Linear_Vel_mps", "JointForce_Meas_N" })
  {
  }
};

class SampleStrendaLinearActuator_futek : public sample::SampleStrendaActuator<strenda_api::StrendaAPI_linear_futek>
{
public:
  SampleStrendaLinearActuator_futek() : SampleStrendaActuator({ "JointAPS_Angle_Rad", "Linear_Vel_mps", "LoadCell_N" })
  {
  }
};

}  // namespace robot_hardware_interface

PLUGINLIB_EXPORT_CLASS(robot_hardware_interface::SampleStrendaRotaryActuator,
                       robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(robot_hardware_interface::SampleStrendaLinearActuator_renishaw,
                       robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(robot_hardware_interface::SampleStrendaLinearActuator_futek,
                       robot_hardware_interface::ActuatorInterface)
