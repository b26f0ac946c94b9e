/*
 * Tests the calibrated plug-in through pluginlib, as the robot interface loads it. The tests cover
 * calibration files that are refused, with the exception and log each one yields, and files that
 * cannot be read at all. They also check how the matrix combines the reordered gauge channels,
 * tare and untare through the mode handles, what initialize refuses, and that the sample
 * calibration reads.
 */
#include "ft_plugin_fixture.h"

#include <robot_variables/RobotVariableExceptions.h>
#include <ros/package.h>
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

namespace
{
const char* const kCalibrated = "ati_ft_interface/ATIFtInterface";
const char* const kCategory = "orvane.ATIFtInterface.makeHandle";

// Rows must be indented two spaces to sit under calibration_matrix. The default counts, 10 per
// force and 20 per torque, are the divisors behind the expected values below.
std::string calibration(const std::string& rows,
                        const std::string& counts = "countsPerForce: 10\ncountsPerTorque: 20\n")
{
  return "calibration_matrix:\n" + rows + counts;
}

// With identity rows, each output is one raw value over its counts: force j is raw j / 10 and
// torque j is raw (3 + j) / 20.
const std::string kIdentity = calibration(
    "  matrixFx: [1, 0, 0, 0, 0, 0]\n"
    "  matrixFy: [0, 1, 0, 0, 0, 0]\n"
    "  matrixFz: [0, 0, 1, 0, 0, 0]\n"
    "  matrixTx: [0, 0, 0, 1, 0, 0]\n"
    "  matrixTy: [0, 0, 0, 0, 1, 0]\n"
    "  matrixTz: [0, 0, 0, 0, 0, 1]\n");

class CalibratedSensorTest : public FtPluginTest
{
protected:
  // A calibrated sensor "l_foot" on gauge node "/l_leg/ft" with the given
  // calibration, initialised.
  Sensor& calibrated(const std::string& calibrationText, const std::string& node = "/l_leg/ft")
  {
    Sensor& sensor = create(kCalibrated);
    sensor.name = "l_foot";
    // makeHandle does not use the gauge, but initialize attaches its six int16 fields and throws
    // if any is missing, so the gauge is made between the two calls.
    sensor.makeHandle("l_foot", writeFile("7.cal", calibrationText));
    makeGauge<short>(node, "int16");
    sensor.initialize(node, &client, &factory);
    return sensor;
  }

  // The output field's value, checked to be one big-endian float64.
  double output(const std::string& name)
  {
    const QLX::ResourceInfo info = client.getResourceInfo(name);
    EXPECT_EQ(info.type, "float64") << name;
    EXPECT_EQ(info.size, 8) << name;
    return robot_variable_qlx::big_endian::load<double>(QLX::Resource(info).getPtr(QLX::Resource::READ));
  }
  std::vector<double> outputs(const std::string& node)
  {
    // The order matches the suffixes initialize uses: force x, y, z, then torque x, y, z.
    std::vector<double> out;
    for (const char* s : { "/ForceX", "/ForceY", "/ForceZ", "/TorqueX", "/TorqueY", "/TorqueZ" })
      out.push_back(output("/sensors" + node + s));
    return out;
  }
};

// Each file is refused with its message; the reader's own errors pass
// through unlogged. The handles are not made.
TEST_F(CalibratedSensorTest, CalibrationFilesThatAreRefused)
{
  const std::string rowsMessage =
      "The rows don't appear to be formatted correctly in ATI config file l_foot! Make "
      "sure you have brackets([]) around each row!";
  const std::string keyMessage =
      "There was an error getting the calibration matrix from the ATI calibration file "
      "l_foot!";
  const std::string malformed =
      "ATI config file for l_foot is malformed! Check for missing commas and/or other yaml "
      "formatting errors!";
  // Each case fails in readCalibration. "empty row" is a null node, not a sequence. "unknown row
  // key" fails on the first value of matrixFw, since rowOf gives -1. "nested row" fails when
  // as<double> throws, which is turned into the malformed message. "repeated row" is caught by
  // rowSeen, and repeated top-level keys by the count over the map. "matrix is a list of rows" is
  // a sequence, not a map. A .nan count parses as NaN and fails isfinite.
  const struct
  {
    const char* what;
    std::string content;
    std::string message;  // empty: the YAML reader's exception, not logged
  } cases[] = {
    { "row without brackets", calibration("  matrixFx: 5\n"), rowsMessage },
    { "empty row", calibration("  matrixFx:\n"), rowsMessage },
    { "unknown row key", calibration("  matrixFx: [1, 0]\n  matrixFw: [1, 2]\n"), keyMessage },
    { "not a number", calibration("  matrixFy: [1, two, 3]\n"), malformed },
    { "nested row", calibration("  matrixFy: [1, [2, 3]]\n"), malformed },
    { "more than six values", calibration("  matrixTz: [1, 2, 3, 4, 5, 6, 7]\n"), malformed },
    { "zero counts per force", calibration("  matrixFx: [1]\n", "countsPerForce: 0\ncountsPerTorque: 20\n"),
      malformed },
    { "infinite counts per torque", calibration("  matrixFx: [1]\n", "countsPerForce: 10\ncountsPerTorque: .inf\n"),
      malformed },
    { "counts per force not a number", calibration("", "countsPerForce: .nan\ncountsPerTorque: 20\n"), malformed },
    { "NaN entry", calibration("  matrixFx: [1, 0, .nan]\n"), malformed },
    { "infinite entry", calibration("  matrixTy: [0, 0, 0, 0, -.inf, 0]\n"), malformed },
    { "matrix is a number", "calibration_matrix: 5\ncountsPerForce: 10\ncountsPerTorque: 20\n", malformed },
    { "matrix is a list of rows", "calibration_matrix:\n  - [1, 0]\ncountsPerForce: 10\ncountsPerTorque: 20\n",
      malformed },
    { "repeated row", calibration("  matrixFz: [1, 0, 0]\n  matrixFx: [1]\n  matrixFz: [0, 0, 2]\n"), malformed },
    { "repeated matrix", calibration("  matrixFx: [1]\n") + "calibration_matrix:\n  matrixFx: [2]\n", malformed },
    { "repeated counts per force", calibration("  matrixFx: [1]\n") + "countsPerForce: 1\n", malformed },
    { "bad YAML", "calibration_matrix: {matrixFx: [1, 2\n", "" },
    { "no counts per torque", calibration("  matrixFx: [1]\n", "countsPerForce: 10\n"), "" },
    { "counts per force a word", calibration("", "countsPerForce: ten\ncountsPerTorque: 20\n"), "" },
  };
  // Cases with an empty message fail inside the YAML reader: Load on the bad text, as<double> on
  // the absent countsPerTorque node, and the word "ten".
  for (const auto& k : cases)
  {
    SCOPED_TRACE(k.what);
    // Records from the previous case are cleared, so each case expects exactly its own.
    logs.clear();
    // Each case gets a fresh sensor, so a failure cannot leave calibration or handles from an
    // earlier case.
    Sensor& sensor = create(kCalibrated);
    const std::string path = writeFile("3.cal", k.content);
    if (k.message.empty())
    {
      EXPECT_THROW(sensor.makeHandle("l_foot", path), YAML::Exception);
      EXPECT_TRUE(logs.records().empty());
    }
    else
    {
      try
      {
        sensor.makeHandle("l_foot", path);
        ADD_FAILURE() << "accepted";
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_EQ(e.what(), k.message);
      }
      // fail logs the same text it throws, as one record in the makeHandle category.
      EXPECT_EQ(logs.records(), (std::vector<test_support::LogRecord>{ { kCategory, 300, k.message } }));
    }
    // readCalibration throws before makeHandle reaches createHandles, so no handle exists.
    EXPECT_EQ(sensor.getSensorHandle(), nullptr);
    EXPECT_EQ(sensor.getOffsetHandle(), nullptr);
  }
}

// A missing file, or one that is no regular file of at most 1 MiB, is named
// by its path; a FIFO is refused without waiting for a writer.
TEST_F(CalibratedSensorTest, FilesThatCannotBeReadAreNamedByTheirPath)
{
  const std::string fifo = dir.path() + "/fifo.cal";
  // The FIFO passes stat but is refused by readRegularFile; the test would hang if the reader
  // opened it and waited for a writer.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string large = writeFile("large.cal", kIdentity);
  // Truncating to 1048576 + 1 bytes makes the file exactly one byte over kMaxCalibrationBytes (1
  // << 20).
  ASSERT_EQ(0, ::truncate(large.c_str(), (1 << 20) + 1));
  const struct
  {
    std::string path;
    std::string message;
  } cases[] = {
    { dir.path() + "/12.cal", "ATI config file " + dir.path() + "/12.cal does not exist!" },
    { fifo, "ATI config file " + fifo + " cannot be read: not a regular file!" },
    { dir.path(), "ATI config file " + dir.path() + " cannot be read: Is a directory!" },
    { large, "ATI config file " + large + " cannot be read: larger than 1048576 bytes!" },
  };
  // The missing path fails at stat with "does not exist"; the FIFO, the directory and the large
  // file pass stat and fail in readRegularFile, whose reason is appended.
  for (const auto& k : cases)
  {
    SCOPED_TRACE(k.path);
    logs.clear();
    Sensor& sensor = create(kCalibrated);
    try
    {
      sensor.makeHandle("l_foot", k.path);
      ADD_FAILURE() << "accepted";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(e.what(), k.message);
    }
    EXPECT_EQ(logs.records(), (std::vector<test_support::LogRecord>{ { kCategory, 300, k.message } }));
    EXPECT_EQ(sensor.getSensorHandle(), nullptr);
  }
}

TEST_F(CalibratedSensorTest, IdentityMatrixTakesTheChannelsInRawValueOrder)
{
  Sensor& sensor = calibrated(kIdentity);
  ASSERT_NE(sensor.getSensorHandle(), nullptr);
  EXPECT_EQ(sensor.getSensorHandle()->getName(), "l_foot");
  // The offset handle takes the sensor name with "Offset" appended.
  EXPECT_EQ(sensor.getOffsetHandle()->getName(), "l_footOffset");

  // Index 0 is unused, so channel[c] is gauge channel c. The -1 makes the last torque -0.05, which
  // shows the int16 fields are read as signed.
  const short channel[7] = { 0, 100, 200, 300, 400, 500, -1 };  // bytes FF FF in channel 06
  for (int c = 1; c <= 6; ++c)
    setChannel<short>("/l_leg/ft", c, channel[c]);
  sensor.update();

  // Force: channels 01, 04, 02 over 10; torque: channels 05, 03, 06 over 20.
  EXPECT_EQ(forceOf(sensor.getSensorHandle()), (std::vector<double>{ 10.0, 40.0, 20.0 }));
  EXPECT_EQ(torqueOf(sensor.getSensorHandle()), (std::vector<double>{ 25.0, 15.0, -0.05 }));
  // rawValues holds the channels in column order {0, 3, 1, 4, 2, 5}: 01, 04, 02, 05, 03, 06.
  EXPECT_EQ(sensor.rawValues, (std::vector<double>{ 100, 400, 200, 500, 300, -1 }));
  // The published variables carry the same values as the handle.
  EXPECT_EQ(outputs("/l_leg/ft"), (std::vector<double>{ 10.0, 40.0, 20.0, 25.0, 15.0, -0.05 }));
}

TEST_F(CalibratedSensorTest, MatrixColumnsFollowTheRawValueOrderAndMissingEntriesAreZero)
{
  // Column c weighs raw value c by 10^c; the channels hold 1 .. 6, so each
  // digit of the result names the channel that fed that column. Rows not in
  // the file are zero.
  Sensor& sensor =
      calibrated(calibration("  matrixTy: [1, 10, 100, 1000, 10000, 100000]\n"
                             "  matrixFx: [1, 10, 100, 1000, 10000, 100000]\n",
                             "countsPerForce: 1\ncountsPerTorque: 2\n"));
  for (int c = 1; c <= 6; ++c)
    setChannel<short>("/l_leg/ft", c, static_cast<short>(c));
  // The raw values are 1, 4, 2, 5, 3, 6, so Fx = 1 + 4·10 + 2·100 + 5·1000 + 3·10000 + 6·100000 =
  // 635241, over countsPerForce 1. matrixTy is row 4 (torque y), giving the same sum over
  // countsPerTorque 2.
  sensor.update();
  // Raw values: channels 01, 04, 02, 05, 03, 06.
  EXPECT_EQ(forceOf(sensor.getSensorHandle()), (std::vector<double>{ 635241.0, 0.0, 0.0 }));
  EXPECT_EQ(torqueOf(sensor.getSensorHandle()), (std::vector<double>{ 0.0, 635241.0 / 2, 0.0 }));
}

TEST_F(CalibratedSensorTest, FileWithoutMatrixIsAcceptedAndReadsZero)
{
  // Without calibration_matrix the row loop runs no times, so the matrix stays all zero and
  // channels of 1000 still read 0.
  Sensor& sensor = calibrated("countsPerForce: 10\ncountsPerTorque: 20\n");
  for (int c = 1; c <= 6; ++c)
    setChannel<short>("/l_leg/ft", c, 1000);
  sensor.update();
  EXPECT_EQ(outputs("/l_leg/ft"), std::vector<double>(6, 0.0));
}

TEST_F(CalibratedSensorTest, TareAndUnTareThroughTheModeHandles)
{
  Sensor& sensor = calibrated(kIdentity);
  ModeHandles handles = modeHandlesOf(sensor);
  EXPECT_EQ(handles.command->commandNames, (std::vector<std::string>{ "Tare", "UnTare" }));
  // Mode 2 is the untared state the sensor starts in.
  EXPECT_EQ(handles.mode(), 2);

  for (int c = 1; c <= 6; ++c)
    setChannel<short>("/l_leg/ft", c, static_cast<short>(100 * c));
  // With channels 100·c, the raw values are 100, 400, 200, 500, 300, 600. That makes force 10, 40,
  // 20 and torque 25, 15, 30. After 300 constant updates, Tare's offset equals these values.
  for (int i = 0; i < 300; ++i)
    sensor.update();
  handles.run("Tare");
  EXPECT_EQ(handles.mode(), 1);
  EXPECT_EQ(handles.state->states->at(handles.mode()), "Tare");
  sensor.update();

  for (double v : forceOf(sensor.getSensorHandle()))
    EXPECT_NEAR(v, 0.0, 1e-9);
  for (double v : outputs("/l_leg/ft"))
    EXPECT_NEAR(v, 0.0, 1e-9);
  const std::vector<double> offsetForce = forceOf(sensor.getOffsetHandle());
  EXPECT_NEAR(offsetForce[0], 10.0, 1e-9);
  EXPECT_NEAR(offsetForce[1], 40.0, 1e-9);
  // Torque z is raw 600 over 20, taken from channel 06.
  EXPECT_NEAR(torqueOf(sensor.getOffsetHandle())[2], 30.0, 1e-9);

  handles.run("UnTare");
  EXPECT_EQ(handles.mode(), 2);
  // UnTare zeroes the offset, so the next update publishes the raw values again.
  EXPECT_EQ(forceOf(sensor.getOffsetHandle()), std::vector<double>(3, 0.0));
  sensor.update();
  EXPECT_EQ(outputs("/l_leg/ft"), (std::vector<double>{ 10.0, 40.0, 20.0, 25.0, 15.0, 30.0 }));
}

TEST_F(CalibratedSensorTest, InitializeRefusesWhatItCannotUse)
{
  const std::string path = writeFile("1.cal", kIdentity);
  makeGauge<short>("/l_leg/ft", "int16");

  Sensor& noClient = create(kCalibrated);
  // makeHandle needs no client, so only initialize's checks are exercised.
  noClient.makeHandle("a", path);
  try
  {
    noClient.initialize("/l_leg/ft", nullptr, &factory);
    ADD_FAILURE() << "null client accepted";
  }
  catch (const QLX::QLXException& e)
  {
    // The message is the one initialize passes to attach.
    EXPECT_STREQ(e.what(), "qlx client input argument is null");
  }

  Sensor& noFactory = create(kCalibrated);
  noFactory.makeHandle("b", path);
  EXPECT_THROW(noFactory.initialize("/l_leg/ft", &client, nullptr), robot_variable::RobotVariableFactoryNullException);

  // A gauge without fields: the reader's error, and no output is made.
  Sensor& noGauge = create(kCalibrated);
  noGauge.makeHandle("c", path);
  // stderr is captured and discarded around the failing attach, which reports the missing fields
  // there.
  testing::internal::CaptureStderr();
  try
  {
    noGauge.initialize("/r_leg/ft", &client, &factory);
    ADD_FAILURE() << "missing gauge accepted";
  }
  catch (const QLX::QLXException& e)
  {
    EXPECT_STREQ(e.what(), "missing subscriber data for node:/r_leg/ft");
  }
  testing::internal::GetCapturedStderr();
  // attach throws before initialize's variable loop, so no output variable is made.
  EXPECT_THROW(client.getResourceInfo("/sensors/r_leg/ft/ForceX"), QLX::QLXException);

  // A second sensor on the same node with the same factory.
  Sensor& first = create(kCalibrated);
  first.makeHandle("d", path);
  first.initialize("/l_leg/ft", &client, &factory);
  Sensor& second = create(kCalibrated);
  second.makeHandle("e", path);
  // The first sensor already made the six /sensors/l_leg/ft variables with this factory. Earlier
  // sensors on this node failed before making any, so only the second sensor's makeVariable
  // throws.
  EXPECT_THROW(second.initialize("/l_leg/ft", &client, &factory), robot_variable::RobotVariableAlreadyExistsException);
}

// The calibration that the sample robot description names.
TEST_F(CalibratedSensorTest, SampleCalibrationReads)
{
  // The calibration file comes from the tamo_config_files package, not from the temporary
  // directory.
  const std::string path = ros::package::getPath("tamo_config_files") + "/ati_config/FT17712.cal";
  Sensor& sensor = create(kCalibrated);
  ASSERT_NO_THROW(sensor.makeHandle("left_foot_ft", path));
  makeGauge<short>("/left_leg/ft_sensor", "int16");
  sensor.initialize("/left_leg/ft_sensor", &client, &factory);
  // Channel 03 feeds raw value index 4 in column order. Every output must come out finite and
  // non-zero.
  setChannel<short>("/left_leg/ft_sensor", 3, 1000);
  sensor.update();
  for (double v : outputs("/left_leg/ft_sensor"))
    EXPECT_TRUE(std::isfinite(v) && v != 0.0) << v;
}

}  // namespace
