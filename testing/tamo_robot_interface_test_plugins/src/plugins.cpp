// Plug-ins for the robot interface's tests: recording actuators and sensors,
// and transmission loaders that build recording transmissions or fail in the
// ways a real loader can.
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <boost/make_shared.hpp>
#include <pluginlib/class_list_macros.hpp>
#include <transmission_interface/transmission_loader.h>

#include <stdexcept>

namespace tamo_test
{
// One joint and one actuator per entry of the description.
class RecordingTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& info) override
  {
    Journal::instance().record("load " + info.name_);
    return boost::make_shared<RecordingTransmission>(info.name_, info.joints_.size(), info.actuators_.size());
  }
};

// Always two joints and two actuators, whatever the description lists.
class TwoByTwoTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& info) override
  {
    return boost::make_shared<RecordingTransmission>(info.name_, 2, 2);
  }
};

// A loader whose description check failed: no transmission.
class EmptyTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo&) override { return TransmissionPtr(); }
};

class ThrowingTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& info) override
  {
    throw std::runtime_error("loader refuses " + info.name_);
  }
};

}  // namespace tamo_test

PLUGINLIB_EXPORT_CLASS(tamo_test::RecordingActuator, robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_test::RecordingTalvexActuator, robot_hardware_interface::TalvexActuatorsInterface)
PLUGINLIB_EXPORT_CLASS(tamo_test::FourValueTalvexActuator, robot_hardware_interface::TalvexActuatorsInterface)
PLUGINLIB_EXPORT_CLASS(tamo_test::RecordingForceTorqueSensor, robot_hardware_interface::ForceTorqueSensorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_test::RecordingTransmissionLoader, transmission_interface::TransmissionLoader)
PLUGINLIB_EXPORT_CLASS(tamo_test::TwoByTwoTransmissionLoader, transmission_interface::TransmissionLoader)
PLUGINLIB_EXPORT_CLASS(tamo_test::EmptyTransmissionLoader, transmission_interface::TransmissionLoader)
PLUGINLIB_EXPORT_CLASS(tamo_test::ThrowingTransmissionLoader, transmission_interface::TransmissionLoader)
