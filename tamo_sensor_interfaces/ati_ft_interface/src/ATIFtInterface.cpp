#include <ati_ft_interface/ATIFtInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <robot_variables/RobotVariableFactory.h>
#include <tamo_description_check/RegularFile.h>
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ati_ft_interface
{
namespace
{
const char* const kMakeHandleCategory = "orvane.ATIFtInterface.makeHandle";
// A calibration file is a few hundred bytes.
constexpr std::size_t kMaxCalibrationBytes = 1u << 20;

[[noreturn]] void fail(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kMakeHandleCategory, KelvoCommonLogging::ERROR, message);
  throw std::runtime_error(message);
}

// Matrix row of a row key, or -1.
int rowOf(const std::string& key)
{
  static const char* const keys[6] = { "matrixFx", "matrixFy", "matrixFz", "matrixTx", "matrixTy", "matrixTz" };
  for (int r = 0; r < 6; ++r)
  {
    if (key == keys[r])
    {
      return r;
    }
  }
  return -1;
}
}  // namespace

ATIFtInterface::ATIFtInterface() { std::memset(calibrationMatrix, 0, sizeof(calibrationMatrix)); }

ATIFtInterface::~ATIFtInterface() = default;

void ATIFtInterface::readCalibration(const std::string& sensorName, const std::string& calibrationFile)
{
  struct stat st;
  if (::stat(calibrationFile.c_str(), &st) != 0)
  {
    fail("ATI config file " + calibrationFile + " does not exist!");
  }
  // Read as a file only: a FIFO there would block the build for ever.
  std::string text;
  std::string reason;
  if (!tamo_description_check::readRegularFile(calibrationFile, kMaxCalibrationBytes, text, reason))
  {
    fail("ATI config file " + calibrationFile + " cannot be read: " + reason + "!");
  }
  const std::string malformed = "ATI config file for " + sensorName +
                                " is malformed! Check for missing commas and/or other yaml formatting errors!";

  // A reader error (bad YAML, a key or divisor of the wrong kind) passes
  // through as the reader's exception.
  const YAML::Node document = YAML::Load(text);
  // The reader keeps both of two equal keys, and a lookup finds the first:
  // a repeated key must not silently win or lose.
  if (document.IsMap())
  {
    for (const char* key : { "calibration_matrix", "countsPerForce", "countsPerTorque" })
    {
      int count = 0;
      for (const auto& entry : document)
      {
        count += entry.first.IsScalar() && entry.first.Scalar() == key ? 1 : 0;
      }
      if (count > 1)
      {
        fail(malformed);
      }
    }
  }

  // Entries the file does not give stay 0; a file without the key (or with
  // nothing under it) gives none, but a number or a list there is a fault,
  // not an empty matrix.
  double matrix[6][6] = {};
  bool rowSeen[6] = {};
  const YAML::Node rows = document["calibration_matrix"];
  if (rows.IsDefined() && !rows.IsNull() && !rows.IsMap())
  {
    fail(malformed);
  }
  for (const auto& entry : rows)
  {
    const std::string key = entry.first.as<std::string>();
    const YAML::Node values = entry.second;
    if (!values.IsSequence())
    {
      fail("The rows don't appear to be formatted correctly in ATI config file " + sensorName +
           "! Make sure you have brackets([]) around each row!");
    }
    const int row = rowOf(key);
    if (row >= 0 && rowSeen[row])
    {
      fail(malformed);
    }
    if (row >= 0)
    {
      rowSeen[row] = true;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      if (row < 0)
      {
        fail("There was an error getting the calibration matrix from the ATI calibration file " + sensorName + "!");
      }
      if (i >= 6)
      {
        fail(malformed);
      }
      double value = 0.0;
      try
      {
        value = values[i].as<double>();
      }
      catch (...)
      {
        fail(malformed);
      }
      // .nan or .inf would turn every reading into NaN or infinity.
      if (!std::isfinite(value))
      {
        fail(malformed);
      }
      matrix[row][i] = value;
    }
  }

  const double force = document["countsPerForce"].as<double>();
  const double torque = document["countsPerTorque"].as<double>();
  // A zero or non-finite divisor would turn every reading into infinities.
  if (!std::isfinite(force) || force == 0.0 || !std::isfinite(torque) || torque == 0.0)
  {
    fail(malformed);
  }

  std::memcpy(calibrationMatrix, matrix, sizeof(matrix));
  countsPerForce = force;
  countsPerTorque = torque;
}

void ATIFtInterface::makeHandle(const std::string& sensorName, const std::string& calibrationFile)
{
  readCalibration(sensorName, calibrationFile);
  createHandles(sensorName);
}

void ATIFtInterface::initialize(const std::string& node, QLX::QLXClient* client,
                                robot_variable::RobotVariableFactory* variableFactory)
{
  attach(node, client, variableFactory, "qlx client input argument is null");

  static const char* const suffixes[6] = { "/ForceX", "/ForceY", "/ForceZ", "/TorqueX", "/TorqueY", "/TorqueZ" };
  for (int k = 0; k < 6; ++k)
  {
    forceTorqueVariables[k] = variableFactory->makeVariable<double>("/sensors" + node + suffixes[k]);
  }
}

void ATIFtInterface::update()
{
  // The matrix's columns take the channels 01, 04, 02, 05, 03, 06.
  static const int kChannelOfColumn[6] = { 0, 3, 1, 4, 2, 5 };
  double channels[6];
  readChannels(channels);
  for (int j = 0; j < 6; ++j)
  {
    rawValues[j] = channels[kChannelOfColumn[j]];
  }

  for (int i = 0; i < 3; ++i)
  {
    double forceSum = 0.0;
    double torqueSum = 0.0;
    for (int j = 0; j < 6; ++j)
    {
      forceSum += rawValues[j] * calibrationMatrix[i][j];
      torqueSum += rawValues[j] * calibrationMatrix[3 + i][j];
    }
    force[i] = forceSum / countsPerForce;
    torque[i] = torqueSum / countsPerTorque;
  }

  average();

  // Force x, y, z, then torque x, y, z; none before initialize.
  for (int k = 0; k < 6; ++k)
  {
    if (forceTorqueVariables[k])
    {
      forceTorqueVariables[k]->set(k < 3 ? force[k] : torque[k - 3], true);
    }
  }
}

}  // namespace ati_ft_interface
