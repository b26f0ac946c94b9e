#ifndef ATI_FT_INTERFACE_TEST_FT_PLUGIN_FIXTURE_H
#define ATI_FT_INTERFACE_TEST_FT_PLUGIN_FIXTURE_H

#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/ModeInterface.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <test_support/log_capture.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <boost/shared_ptr.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A real QLXCore, a variable factory on it, and the force-torque plug-ins
// created by lookup name through pluginlib, as the robot interface does.
class FtPluginTest : public ::testing::Test
{
protected:
  using Sensor = robot_hardware_interface::ForceTorqueSensorInterface;

  ~FtPluginTest() override { sensors.clear(); }

  Sensor& create(const std::string& lookupName)
  {
    sensors.push_back(loader.createInstance(lookupName));
    return *sensors.back();
  }

  // Creates the six gauge channels of node with the given element type; T is
  // the matching C++ type.
  template <typename T>
  void makeGauge(const std::string& node, const std::string& type)
  {
    for (int c = 1; c <= 6; ++c)
      channels[node + std::to_string(c)] = std::make_shared<QLX::Resource>(
          client.createResource(node + "/Six_Axis_0" + std::to_string(c), type, 0, sizeof(T), "big", ""));
  }

  // Writes one channel (1..6) of a gauge made by makeGauge, big-endian.
  template <typename T>
  void setChannel(const std::string& node, int channel, T value)
  {
    robot_variable_qlx::big_endian::store<T>(channels.at(node + std::to_string(channel))->getPtr(QLX::Resource::WRITE),
                                             value);
  }

  std::string writeFile(const std::string& fileName, const std::string& content)
  {
    return test_support::writeFile(dir, fileName, content);
  }

  // The mode handles that the robot interface builds from a sensor.
  struct ModeHandles
  {
    std::shared_ptr<robot_hardware_interface::ModeHandle> command;
    std::shared_ptr<robot_hardware_interface::ModeStateHandle> state;
    void run(const std::string& name) { command->commands->at(name)(); }
    int mode() const { return *state->mode; }
  };
  ModeHandles modeHandlesOf(Sensor& sensor)
  {
    robot_hardware_interface::ModeData data;
    data.name = sensor.name;
    data.mode = &sensor.mode;
    data.commandNames = sensor.modeCommandNames;
    data.commands = &sensor.modeCommands;
    data.states = &sensor.modeStates;
    sensor.modeStateHandle = std::make_shared<robot_hardware_interface::ModeStateHandle>(data);
    sensor.modeHandle = std::make_shared<robot_hardware_interface::ModeHandle>(data);
    return ModeHandles{ sensor.modeHandle, sensor.modeStateHandle };
  }

  static std::vector<double> forceOf(hardware_interface::ForceTorqueSensorHandle* h)
  {
    return { h->getForce()[0], h->getForce()[1], h->getForce()[2] };
  }
  static std::vector<double> torqueOf(hardware_interface::ForceTorqueSensorHandle* h)
  {
    return { h->getTorque()[0], h->getTorque()[1], h->getTorque()[2] };
  }

  test_support::QlxCore core;
  QLX::QLXClient client{ core.uri() };
  robot_variable_qlx::QlxVariableFactory factory{ &client };
  test_support::TempDir dir{ "ft-plugin-test" };
  test_support::LogCapture logs;
  std::map<std::string, std::shared_ptr<QLX::Resource>> channels;
  robot_hardware_interface::ForceTorqueSensorPluginLoader loader;
  // Released before the loader.
  std::vector<boost::shared_ptr<Sensor>> sensors;
};

#endif
