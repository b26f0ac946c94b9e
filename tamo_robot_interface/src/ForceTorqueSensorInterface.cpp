#include <tamo_robot_interface/ForceTorqueSensorInterface.h>

#include <robot_variables/RobotVariable.h>

#include <cmath>

namespace robot_hardware_interface
{
namespace
{
// One axis of the averaging step: the sample enters the window at index,
// the mean follows, and the offset is taken off the sample.
void averageAxis(double& value, double& mean, std::vector<double>& history, std::uint32_t index,
                 std::uint32_t& nonFinite, double offset, std::uint32_t window)
{
  const double leaving = history[index];
  const bool leavingNonFinite = !std::isfinite(leaving);
  if (leavingNonFinite)
  {
    --nonFinite;
  }
  if (!std::isfinite(value))
  {
    ++nonFinite;
  }
  history[index] = value;
  if (nonFinite > 0 || leavingNonFinite)
  {
    double sum = 0.0;
    for (double sample : history)
    {
      sum += sample;
    }
    mean = sum / window;
  }
  else
  {
    mean += (value - leaving) / window;
  }
  value -= offset;
}
}  // namespace

ForceTorqueSensorInterface::ForceTorqueSensorInterface()
  : force(3, 0.0)
  , torque(3, 0.0)
  , forceMean(3, 0.0)
  , torqueMean(3, 0.0)
  , forceOffset(3, 0.0)
  , torqueOffset(3, 0.0)
  , forceHistory(3, std::vector<double>(defaultWindowSize, 0.0))
  , torqueHistory(3, std::vector<double>(defaultWindowSize, 0.0))
  , rawValues(6, 0.0)
  , forceTorqueVariables(6)
{
}

void ForceTorqueSensorInterface::Tare()
{
  for (int k = 0; k < 3; ++k)
  {
    forceOffset[k] = forceMean[k];
    torqueOffset[k] = torqueMean[k];
  }
  mode = 1;
}

void ForceTorqueSensorInterface::UnTare()
{
  for (int k = 0; k < 3; ++k)
  {
    forceOffset[k] = 0.0;
    torqueOffset[k] = 0.0;
  }
  mode = 2;
}

void ForceTorqueSensorInterface::createHandles(const std::string& handleName)
{
  sensorHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(handleName, "frame", force.data(),
                                                                               torque.data());
  offsetHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(
      handleName + "Offset", "frame", forceOffset.data(), torqueOffset.data());
}

void ForceTorqueSensorInterface::setUpModes()
{
  modeCommands["Tare"] = [this]() { Tare(); };
  modeCommandNames.push_back("Tare");
  modeCommands["UnTare"] = [this]() { UnTare(); };
  modeCommandNames.push_back("UnTare");
  modeStates[1] = "Tare";
  modeStates[2] = "UnTare";
  modeStates[-1] = "Undefined";
}

void ForceTorqueSensorInterface::average()
{
  for (int k = 0; k < 3; ++k)
  {
    averageAxis(force[k], forceMean[k], forceHistory[k], historyIndex, nonFiniteForce[k], forceOffset[k], windowSize);
    averageAxis(torque[k], torqueMean[k], torqueHistory[k], historyIndex, nonFiniteTorque[k], torqueOffset[k],
                windowSize);
  }
  ++historyIndex;
  if (historyIndex >= windowSize)
  {
    historyIndex = 0;
  }
}

}  // namespace robot_hardware_interface
