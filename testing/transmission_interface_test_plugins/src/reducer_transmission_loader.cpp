/*
 * A test transmission plug-in: a reducer joining one actuator to one joint, and a loader that
 * builds it, exported through pluginlib as a TransmissionLoader. The loader checks the dimensions,
 * reads the actuator's mechanicalReduction and the joint's offset from their XML, and returns an
 * empty pointer on any failure.
 */
#include <pluginlib/class_list_macros.hpp>
#include <tinyxml.h>
#include <transmission_interface/transmission.h>
#include <transmission_interface/transmission_loader.h>

namespace transmission_interface_test_plugins
{
using transmission_interface::ActuatorData;
using transmission_interface::JointData;

// joint position = actuator position / reduction + offset; velocities divide
// by the reduction, efforts multiply by it.
class ReducerTransmission : public transmission_interface::Transmission
{
public:
  ReducerTransmission(double reduction, double offset) : reduction_(reduction), offset_(offset) {}

  // With reduction 10, an actuator effort of 0.4 gives a joint effort of 4.0, and a velocity of 30
  // gives 3.0.
  void actuatorToJointEffort(const ActuatorData& a, JointData& j) override { *j.effort[0] = *a.effort[0] * reduction_; }
  void actuatorToJointVelocity(const ActuatorData& a, JointData& j) override
  {
    *j.velocity[0] = *a.velocity[0] / reduction_;
  }
  // With reduction 10 and offset 0.5, an actuator position of 2 gives 2 / 10 + 0.5 = 0.7.
  void actuatorToJointPosition(const ActuatorData& a, JointData& j) override
  {
    *j.position[0] = *a.position[0] / reduction_ + offset_;
  }
  void jointToActuatorEffort(const JointData& j, ActuatorData& a) override { *a.effort[0] = *j.effort[0] / reduction_; }
  void jointToActuatorVelocity(const JointData& j, ActuatorData& a) override
  {
    *a.velocity[0] = *j.velocity[0] * reduction_;
  }
  // This inverts the position mapping: a joint position of 1.5 gives (1.5 - 0.5) * 10 = 10.
  void jointToActuatorPosition(const JointData& j, ActuatorData& a) override
  {
    *a.position[0] = (*j.position[0] - offset_) * reduction_;
  }
  // Every method reads and writes only index 0 of the data vectors, so each vector needs at least
  // one pointer.
  std::size_t numActuators() const override { return 1; }
  std::size_t numJoints() const override { return 1; }

private:
  double reduction_;
  double offset_;
};

// Needs one actuator with a mechanical reduction and one joint, whose offset
// is optional.
class ReducerTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& info) override
  {
    if (!checkActuatorDimension(info, 1) || !checkJointDimension(info, 1))
    {
      return TransmissionPtr();
    }
    TiXmlDocument actuator;
    actuator.Parse(info.actuators_[0].xml_element_.c_str());
    TiXmlDocument joint;
    joint.Parse(info.joints_[0].xml_element_.c_str());
    // RootElement is null when an element's XML text did not parse.
    if (!actuator.RootElement() || !joint.RootElement())
    {
      return TransmissionPtr();
    }

    double reduction = 1.0;
    // The reduction is required. Zero is refused too, because the velocity, position and
    // joint-to-actuator effort mappings divide by it.
    if (getActuatorReduction(*actuator.RootElement(), info.actuators_[0].name_, info.name_, true, reduction) !=
            SUCCESS ||
        reduction == 0.0)
    {
      return TransmissionPtr();
    }
    double offset = 0.0;
    // The offset is optional: only BAD_TYPE fails, and otherwise the offset stays at its 0.0 start
    // unless the reader sets it.
    if (getJointOffset(*joint.RootElement(), info.joints_[0].name_, info.name_, false, offset) == BAD_TYPE)
    {
      return TransmissionPtr();
    }
    return TransmissionPtr(new ReducerTransmission(reduction, offset));
  }
};

}  // namespace transmission_interface_test_plugins

// Registers the loader under the TransmissionLoader base so pluginlib can create it by its lookup
// name.
PLUGINLIB_EXPORT_CLASS(transmission_interface_test_plugins::ReducerTransmissionLoader,
                       transmission_interface::TransmissionLoader)
