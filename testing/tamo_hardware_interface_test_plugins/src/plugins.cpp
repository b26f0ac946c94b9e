// The test plug-ins, found by pluginlib.
#include <tamo_hardware_interface_test_plugins/Recording.h>

#include <boost/make_shared.hpp>
#include <pluginlib/class_list_macros.hpp>
#include <transmission_interface/transmission_loader.h>

#include <algorithm>

namespace tamo_hw_test
{
// A gear per joint and actuator pair of the description.
class GearTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  // Builds one gear for the transmission, sized to the smaller of its joint and actuator counts;
  // e.g. two joints and one actuator give a gear of size 1.
  TransmissionPtr load(const transmission_interface::TransmissionInfo& info) override
  {
    return boost::make_shared<GearTransmission>(info.name_, std::min(info.joints_.size(), info.actuators_.size()));
  }
};

}  // namespace tamo_hw_test

// Each export registers the class under the base the hardware interface loads it through, so
// pluginlib can create it by name.
PLUGINLIB_EXPORT_CLASS(tamo_hw_test::RecordingImu, imu_sensor_interface::ImuSensorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_hw_test::RecordingForceTorque, robot_hardware_interface::ForceTorqueSensorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_hw_test::RecordingTalvexActuator, robot_hardware_interface::TalvexActuatorsInterface)
PLUGINLIB_EXPORT_CLASS(tamo_hw_test::ClockActuator, robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_hw_test::GearTransmissionLoader, transmission_interface::TransmissionLoader)
