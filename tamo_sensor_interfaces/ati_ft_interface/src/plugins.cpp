/*
 * Registers both plug-ins with pluginlib under the force-torque sensor interface, so the loader
 * can create each by lookup name.
 */
#include <ati_ft_interface/ATIFtInterface.h>
#include <ati_ft_interface/SimForceTorqueSensor.h>

#include <pluginlib/class_list_macros.hpp>

PLUGINLIB_EXPORT_CLASS(ati_ft_interface::ATIFtInterface, robot_hardware_interface::ForceTorqueSensorInterface)
PLUGINLIB_EXPORT_CLASS(sensor_interface::SimForceTorqueSensor, robot_hardware_interface::ForceTorqueSensorInterface)
