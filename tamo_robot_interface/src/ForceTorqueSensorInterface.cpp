/*
 * Keeps a force-torque sensor's three force and three torque axes, a sliding window of raw samples
 * per axis, and a per-axis offset. average() folds the newest samples into the window means and
 * takes the offset off the values. Tare copies the current means into the offsets and UnTare
 * zeroes them; setUpModes makes both reachable by name. The handles expose both the values and the
 * offsets.
 */
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>

#include <robot_variables/RobotVariable.h>

#include <cmath>
#include <limits>

namespace robot_hardware_interface
{
namespace
{
// Moves one sample into or out of an axis' tally.
void tally(ForceTorqueSensorInterface::AxisTally& axis, double sample, int sign)
{
  // NaN and each infinity are counted rather than summed, so one of them leaving the window gives
  // back a finite sum; a sign of -1 undoes what +1 did for the same sample.
  if (std::isnan(sample))
    axis.nan += sign;
  else if (sample == std::numeric_limits<double>::infinity())
    axis.positiveInfinite += sign;
  else if (sample == -std::numeric_limits<double>::infinity())
    axis.negativeInfinite += sign;
  else
    axis.finiteSum += sign * sample;
}

// One axis of the averaging step: the sample enters the window at index,
// the mean follows from the tally in a fixed number of operations whatever
// the window holds, and the offset is taken off the sample.
void averageAxis(double& value, double& mean, std::vector<double>& history, std::uint32_t index,
                 ForceTorqueSensorInterface::AxisTally& axis, double offset, std::uint32_t window)
{
  // The slot's old sample leaves the tally before the new one enters and overwrites it. The
  // history starts at zeros, so with a window of 4 a first sample of 8 gives a mean of 2.
  tally(axis, history[index], -1);
  tally(axis, value, 1);
  history[index] = value;
  // The mean the window's plain sum would give.
  if (axis.nan > 0 || (axis.positiveInfinite > 0 && axis.negativeInfinite > 0))
    mean = std::numeric_limits<double>::quiet_NaN();
  else if (axis.positiveInfinite > 0)
    mean = std::numeric_limits<double>::infinity();
  else if (axis.negativeInfinite > 0)
    mean = -std::numeric_limits<double>::infinity();
  else
    mean = axis.finiteSum / window;
  // The offset comes off only after the raw sample is stored, so history and mean stay raw and a
  // Tare sets the offset to the raw mean.
  value -= offset;
}
}  // namespace

ForceTorqueSensorInterface::ForceTorqueSensorInterface()
  : force(3, 0.0),
    torque(3, 0.0),
    forceMean(3, 0.0),
    torqueMean(3, 0.0),
    forceOffset(3, 0.0),
    torqueOffset(3, 0.0),
    forceHistory(3, std::vector<double>(defaultWindowSize, 0.0)),
    torqueHistory(3, std::vector<double>(defaultWindowSize, 0.0)),
    rawValues(6, 0.0),
    forceTorqueVariables(6)
{
}

void ForceTorqueSensorInterface::Tare()
{
  for (int k = 0; k < 3; ++k)
  {
    forceOffset[k] = forceMean[k];
    torqueOffset[k] = torqueMean[k];
  }
  // Mode 1 is the state that setUpModes names Tare, as 2 is UnTare.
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
  // The handles keep raw pointers into these vectors' storage, so the vectors must not be resized
  // after this call.
  sensorHandle =
      std::make_shared<hardware_interface::ForceTorqueSensorHandle>(handleName, "frame", force.data(), torque.data());
  offsetHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(handleName + "Offset", "frame",
                                                                               forceOffset.data(), torqueOffset.data());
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
    averageAxis(force[k], forceMean[k], forceHistory[k], historyIndex, forceTally[k], forceOffset[k], windowSize);
    averageAxis(torque[k], torqueMean[k], torqueHistory[k], historyIndex, torqueTally[k], torqueOffset[k], windowSize);
  }
  // One index serves all six axes, so each call advances every window together; it wraps back to 0
  // at windowSize.
  ++historyIndex;
  if (historyIndex >= windowSize)
  {
    historyIndex = 0;
  }
}

}  // namespace robot_hardware_interface
