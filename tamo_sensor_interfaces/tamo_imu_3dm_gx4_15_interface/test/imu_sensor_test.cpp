#include "imu_rig.h"

#include <tamo_imu_3dm_gx4_15_interface/Imu3DmGx415Sensor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using imu_3dm_gx4_15_sensor::Imu3DmGx415Sensor;
using namespace imu_test;

namespace
{
const char* const kLost = "Imu either unplugger or has bad connection";
const double kHalfTurnW = 6.123233995736766e-17;

std::string thrownBy(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "(nothing thrown)";
}

void expectNear(const std::vector<double>& expected, const double* actual, const std::string& what)
{
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(expected[i], actual[i], 1e-6) << what << "[" << i << "]";
}

class Imu3DmGx415SensorTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    imu = std::make_unique<Imu3DmGx415Sensor>();
    rig.configure(*imu);
  }

  // Sends a sample tagged by its angular rate x and updates until it shows.
  bool deliver(uint8_t kind, frame::Values values)
  {
    rig.send(kind, values);
    float tag = values.angularRate[0];
    return ImuRig::updateUntil(*imu, [&] { return imu->getHandle()->getAngularVelocity()[0] == tag; });
  }

  // The thread count without a reader, taken after one reader was started
  // and stopped, so that threads the runtime starts lazily on the first
  // thread are in it.
  size_t threadBaseline()
  {
    const size_t before = threadCount();
    {
      robot_variable_qlx::QlxVariableFactory factory(&rig.client);
      Imu3DmGx415Sensor warmUp;
      rig.configure(warmUp, &factory);
      warmUp.initialize(kName, kNode, rig.pty.devicePath());
      warmUp.stop();
    }
    return threadCountSettlingAt(before);
  }

  ImuRig rig;
  std::unique_ptr<Imu3DmGx415Sensor> imu;
};
}  // namespace

// Units, the mounting rotation and the fourteen fields, sample after sample:
// each sample replaces the one before.
TEST_F(Imu3DmGx415SensorTest, ConvertsSamplesAndWritesThemToSharedMemory)
{
  const double c = 0.70710677f;  // cos 45 degrees as the device sends it
  struct Case
  {
    std::string name;
    uint8_t kind;
    frame::Values sent;
    std::vector<double> zUp;           // x, y, z, w
    std::vector<double> acceleration;  // x, y, z
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "IMU data at rest, acceleration in g", frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 0.25f, 0.5f, -0.75f } },
      { 1, 0, 0, kHalfTurnW }, { 0, 0, 9.80665 } },
    { "filter data, acceleration as sent", frame::kFilterData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 1.5f, 0, 0 } },
      { 1, 0, 0, kHalfTurnW }, { 0, 0, 1 } },
    { "IMU data, signed acceleration", frame::kImuData, { { 1, 0, 0, 0 }, { 1, -2, 0.5f }, { 2.5f, 0, 0 } },
      { 1, 0, 0, kHalfTurnW }, { 9.80665, 9.80665 * -2, 9.80665 * 0.5 } },
    { "quarter turn about z", frame::kFilterData, { { float(c), 0, 0, float(c) }, { 0, 0, 0 }, { 3.5f, 0, 0 } },
      { c, -c, kHalfTurnW * c, kHalfTurnW * c }, { 0, 0, 0 } },
    { "half turn about x cancels the mounting", frame::kImuData, { { 0, 1, 0, 0 }, { 0, 0, -1 }, { 4.5f, 0, 0 } },
      { kHalfTurnW, 0, 0, -1 }, { 0, 0, -9.80665 } },
  };
  // clang-format on

  imu->initialize(kName, kNode, rig.pty.devicePath());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(deliver(c.kind, c.sent)) << "the sample never reached update";
    const auto* h = imu->getHandle();
    const frame::Values& v = c.sent;
    expectNear(c.zUp, h->getOrientation(), "z-up orientation");
    expectNear({ v.angularRate[0], v.angularRate[1], v.angularRate[2] }, h->getAngularVelocity(), "rate");
    expectNear(c.acceleration, h->getLinearAcceleration(), "acceleration");

    const std::vector<double> fields = { v.quaternion[0],   v.quaternion[1],  v.quaternion[2],  v.quaternion[3],
                                         c.zUp[3],          c.zUp[0],         c.zUp[1],         c.zUp[2],
                                         v.angularRate[0],  v.angularRate[1], v.angularRate[2], c.acceleration[0],
                                         c.acceleration[1], c.acceleration[2] };
    for (size_t i = 0; i < 14; ++i)
      EXPECT_EQ(static_cast<float>(fields[i]), rig.field(kFields[i])) << kFields[i];
  }
}

// Before any sample, update writes identity and rest, not whatever memory held.
TEST_F(Imu3DmGx415SensorTest, UpdatesWithARestingSampleBeforeTheFirstOne)
{
  for (bool initialized : { false, true })
  {
    if (initialized)
      imu->initialize(kName, kNode, rig.pty.devicePath());
    imu->update();
    const std::vector<float> expected = { 1, 0, 0, 0, float(kHalfTurnW), 1, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (size_t i = 0; i < 14; ++i)
      EXPECT_EQ(expected[i], rig.field(kFields[i]))
          << kFields[i] << (initialized ? " after" : " before") << " initialize";
  }
}

TEST_F(Imu3DmGx415SensorTest, ConnectFailureIsLoggedAndThrownWithoutAReader)
{
  size_t threads = threadCount();
  EXPECT_EQ("Unable to connect to imu imu_chest",
            thrownBy([&] { imu->initialize(kName, kNode, "/nonexistent/ttyACM9"); }));
  EXPECT_EQ(1u, rig.log.count("orvane.Imu3dmGx4Interface.initialize", 0, "Unable to connect to imu imu_chest"));
  EXPECT_EQ(threads, threadCountSettlingAt(threads));

  // Nothing is left behind that would refuse a later attempt.
  imu->initialize(kName, kNode, rig.pty.devicePath());
  EXPECT_TRUE(deliver(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 0 }, { 0.5f, 0, 0 } }));
}

// The pulled plug reaches the control thread as an error on every update,
// and nothing hangs.
TEST_F(Imu3DmGx415SensorTest, LostDeviceFailsEveryLaterUpdate)
{
  size_t threads = threadCount();
  imu->initialize(kName, kNode, rig.pty.devicePath());
  ASSERT_TRUE(deliver(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 0.5f, 0, 0 } }));
  float accelerationZ = rig.field("/LinearAccelerationZ");

  rig.pty.hangUp();
  auto firstFailure = std::async(std::launch::async,
                                 [&] { return thrownBy([&] { ImuRig::updateUntil(*imu, [] { return false; }); }); });
  ASSERT_EQ(std::future_status::ready, firstFailure.wait_for(std::chrono::seconds(20))) << "update hangs";
  EXPECT_EQ(kLost, firstFailure.get());
  EXPECT_EQ(1u, rig.log.count("orvane.Imu3dmGx4Interface.callbackFilter", 0, kLost));
  EXPECT_EQ(threads, threadCountSettlingAt(threads)) << "the reader thread should be gone";
  EXPECT_EQ(0u, openCount(rig.pty.devicePath())) << "the driver should have closed the device";

  EXPECT_EQ(kLost, thrownBy([&] { imu->update(); }));
  EXPECT_EQ(2u, rig.log.count("orvane.Imu3dmGx4Interface.callbackFilter", 0, kLost));
  EXPECT_EQ(accelerationZ, rig.field("/LinearAccelerationZ")) << "a failed update keeps the last values";
}

// A device that delivers no valid frame (nothing at all, garbage, frames cut
// short, frames with a NaN) is lost like a pulled one within a bounded time:
// the last good sample is not passed on as if it were fresh.
TEST_F(Imu3DmGx415SensorTest, DeviceWithoutValidFramesIsLost)
{
  const frame::Frame good = frame::encode(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 0.5f, 0, 0 } });
  const std::string garbage = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  const frame::Frame nan =
      frame::encode(frame::kFilterData, { { std::nanf(""), 0, 0, 0 }, { 0, 0, 1 }, { 0.5f, 0, 0 } });
  struct Case
  {
    std::string name;
    bool goodFrameFirst;
    std::vector<uint8_t> stream;  // sent over and over; empty: silence
  };
  const std::vector<Case> cases = {
    { "silent from the start", false, {} },
    { "silent after a good frame", true, {} },
    { "garbage", true, std::vector<uint8_t>(garbage.begin(), garbage.end()) },
    { "truncated frames", true, std::vector<uint8_t>(good.begin(), good.begin() + 30) },
    { "frames with a NaN quaternion only", true, std::vector<uint8_t>(nan.begin(), nan.end()) },
  };
  const std::string silence = "No valid frame from imu imu_chest for 250 ms, treating it as lost";
  imu.reset();
  const size_t threads = threadBaseline();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    rig.log.clear();
    robot_variable_qlx::QlxVariableFactory factory(&rig.client);
    Imu3DmGx415Sensor sensor;
    rig.configure(sensor, &factory);
    sensor.initialize(kName, kNode, rig.pty.devicePath());
    if (c.goodFrameFirst)
    {
      rig.pty.write(good);
      ASSERT_TRUE(ImuRig::updateUntil(sensor, [&] { return rig.field("/AngularVelocityX") == 0.5f; }));
    }

    // The device side keeps sending; the control side updates until the
    // loss reaches it. Bounded, and nothing is written once it has.
    std::string thrown;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (thrown.empty() && std::chrono::steady_clock::now() < deadline)
    {
      if (!c.stream.empty())
        rig.pty.write(c.stream);
      try
      {
        sensor.update();
      }
      catch (const std::runtime_error& e)
      {
        thrown = e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(kLost, thrown);
    EXPECT_EQ(1u, rig.log.count("orvane.Imu3dmGx4Interface.readUSB", 300, silence));
    EXPECT_EQ(1u, rig.log.count("orvane.Imu3dmGx4Interface.callbackFilter", 0, kLost));
    EXPECT_EQ(threads, threadCountSettlingAt(threads)) << "the reader thread should be gone";
    EXPECT_EQ(0u, openCount(rig.pty.devicePath())) << "the driver should have closed the device";
    EXPECT_EQ(kLost, thrownBy([&] { sensor.update(); }));
  }
}

// Frames with a NaN or an infinity are dropped and counted; the samples
// around them pass, and nothing non-finite reaches the handle or the fields.
TEST_F(Imu3DmGx415SensorTest, FramesWithNonFiniteValuesAreDroppedAndCounted)
{
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    std::string name;
    uint8_t kind;
    frame::Values values;  // angular rate x tags the frame
  };
  const std::vector<Case> cases = {
    { "NaN quaternion w, IMU data", frame::kImuData, { { nan, 0, 0, 0 }, { 0, 0, 1 }, { 100, 0, 0 } } },
    { "NaN quaternion x, filter data", frame::kFilterData, { { 1, nan, 0, 0 }, { 0, 0, 1 }, { 101, 0, 0 } } },
    { "infinite acceleration", frame::kFilterData, { { 1, 0, 0, 0 }, { 0, -inf, 0 }, { 102, 0, 0 } } },
    { "infinite angular rate", frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 103, 0, inf } } },
  };
  auto allFinite = [&] {
    const auto* h = imu->getHandle();
    bool finite = true;
    for (int i = 0; i < 4; ++i)
      finite = finite && std::isfinite(h->getOrientation()[i]);
    for (int i = 0; i < 3; ++i)
      finite = finite && std::isfinite(h->getAngularVelocity()[i]) && std::isfinite(h->getLinearAcceleration()[i]);
    for (const char* f : kFields)
      finite = finite && std::isfinite(rig.field(f));
    return finite;
  };

  imu->initialize(kName, kNode, rig.pty.devicePath());
  float tag = 1;
  ASSERT_TRUE(deliver(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { tag, 0, 0 } }));
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    rig.send(c.kind, c.values);
    tag += 1;
    rig.send(frame::kFilterData, { { 0, 1, 0, 0 }, { 0, 0, 2 }, { tag, 0, 0 } });
    bool dropped = true;
    ASSERT_TRUE(ImuRig::updateUntil(*imu, [&] {
      dropped = dropped && allFinite() && imu->getHandle()->getAngularVelocity()[0] != c.values.angularRate[0];
      return imu->getHandle()->getAngularVelocity()[0] == tag;
    }));
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(allFinite());
  }
  EXPECT_EQ(cases.size(), imu->droppedFrames());
  EXPECT_EQ(1u, rig.log.count("orvane.Imu3dmGx4Interface.readUSB", 400,
                              "Dropping frames with non-finite values from imu imu_chest"));
  EXPECT_NO_THROW(imu->update());
}

// Sequences of initialize and stop, ended by the destructor: none aborts, no
// reader is left running, the device is released at the end.
TEST_F(Imu3DmGx415SensorTest, StopAndInitializeInAnyOrder)
{
  imu.reset();
  struct Case
  {
    std::string name;
    std::string steps;  // i: initialize, r: initialize refused, s: stop
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "stop twice", "iss" },
    { "stop, initialize, stop", "isis" },
    { "stop before initialize", "sis" },
    { "destructor after stop", "is" },
    { "destructor while reading", "i" },
    { "initialize while reading is refused", "ir" },
  };
  // clang-format on
  const size_t threads = threadBaseline();
  float tag = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    robot_variable_qlx::QlxVariableFactory factory(&rig.client);
    auto sensor = std::make_unique<Imu3DmGx415Sensor>();
    rig.configure(*sensor, &factory);
    bool reading = false;
    for (char step : c.steps)
    {
      if (step == 'i')
      {
        sensor->initialize(kName, kNode, rig.pty.devicePath());
        reading = true;
      }
      else if (step == 'r')
      {
        const std::string refused = "Reader already running for imu imu_chest; stop it before initializing again";
        EXPECT_EQ(refused, thrownBy([&] { sensor->initialize(kName, kNode, rig.pty.devicePath()); }));
        EXPECT_TRUE(rig.log.contains("orvane.Imu3dmGx4Interface.initialize", 0, refused));
      }
      else
      {
        sensor->stop();
        reading = false;
      }
      EXPECT_EQ(threads + (reading ? 1 : 0), threadCountSettlingAt(threads + (reading ? 1 : 0)))
          << "after step " << step;
      if (reading)
      {
        // The one reader delivers, on the one open device.
        EXPECT_EQ(1u, openCount(rig.pty.devicePath()));
        tag += 1;
        rig.send(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 0 }, { tag, 0, 0 } });
        EXPECT_TRUE(ImuRig::updateUntil(*sensor, [&] { return sensor->getHandle()->getAngularVelocity()[0] == tag; }))
            << "after step " << step;
      }
      else
      {
        sensor->update();  // still works after stop
      }
    }
    sensor.reset();
    EXPECT_EQ(threads, threadCountSettlingAt(threads));
    EXPECT_EQ(0u, openCount(rig.pty.devicePath()));
  }
}

// The reader floods samples while the control thread updates: every update
// sees one whole sample, and samples only move forward.
TEST_F(Imu3DmGx415SensorTest, EveryUpdateSeesOneWholeSample)
{
  imu->initialize(kName, kNode, rig.pty.devicePath());
  const int count = 4000;
  std::thread writer([&] {
    for (int i = 1; i <= count; ++i)
    {
      float k = static_cast<float>(i);
      rig.send(i % 2 ? frame::kImuData : frame::kFilterData,
               { { k, k + 1, k + 2, k + 3 }, { k + 4, k + 5, k + 6 }, { k + 7, k + 8, k + 9 } });
    }
  });

  // The reader keeps draining the terminal whatever happens here, so the
  // writer always ends and is joined before any verdict.
  double last = 0;
  int updates = 0;
  std::string broken;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (broken.empty() && last < count && std::chrono::steady_clock::now() < deadline)
  {
    imu->update();
    ++updates;
    const double* q = imu->orientation;  // x, y, z, w
    const double* rate = imu->getHandle()->getAngularVelocity();
    const double* acc = imu->getHandle()->getLinearAcceleration();
    if (q[0] == 0)
      continue;  // the resting sample before the first
    double k = q[3];
    double scale = (static_cast<int>(k) % 2) ? 9.80665 : 1.0;
    bool whole = q[0] == k + 1 && q[1] == k + 2 && q[2] == k + 3 && rate[0] == k + 7 && rate[1] == k + 8 &&
                 rate[2] == k + 9 && acc[0] == (k + 4) * scale && acc[1] == (k + 5) * scale &&
                 acc[2] == (k + 6) * scale;
    if (!whole)
      broken = "update " + std::to_string(updates) + " mixes samples around " + std::to_string(k);
    else if (k < last)
      broken =
          "update " + std::to_string(updates) + " went back from " + std::to_string(last) + " to " + std::to_string(k);
    last = k;
  }
  writer.join();
  EXPECT_EQ("", broken);
  EXPECT_EQ(count, last);
  EXPECT_EQ(static_cast<float>(count + 9), rig.field("/AngularVelocityZ"));
  EXPECT_EQ(count, last);
}
