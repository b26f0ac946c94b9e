/*
 * Tests Imu_Driver end to end against a pseudo-terminal that plays the device. Frames written with
 * frame::encode come back through the callbacks in order, with their values and in the calling
 * thread, whether split, flooded or partly dropped. Connection errors name the reason, and runOnce
 * returns when idle. A hang-up, a file's end or a disconnect from another thread ends reading with
 * a runtime_error.
 */
#include <imu_3dm_gx4_15/imu_driver.h>

#include <test_support/process.h>
#include <test_support/pseudo_terminal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using imu_3dm_gx4_15_driver::Imu_Driver;
namespace frame = imu_3dm_gx4_15_driver::frame;
using test_support::PseudoTerminal;

namespace
{
// Builds an IMU-kind frame from ten values in wire order; filterFrame does the same for the filter
// kind.
frame::Frame imuFrame(float w, float x, float y, float z, float ax, float ay, float az, float rx, float ry, float rz)
{
  return frame::encode(frame::kImuData, frame::Values{ { w, x, y, z }, { ax, ay, az }, { rx, ry, rz } });
}

frame::Frame filterFrame(float w, float x, float y, float z, float ax, float ay, float az, float rx, float ry, float rz)
{
  return frame::encode(frame::kFilterData, frame::Values{ { w, x, y, z }, { ax, ay, az }, { rx, ry, rz } });
}

// What the callbacks saw, as (kind, first quaternion value).
struct Recorder
{
  std::vector<Imu_Driver::IMUData> imu;
  std::vector<Imu_Driver::FilterData> filter;
  std::vector<char> order;  // 'i' or 'f'
  std::vector<std::thread::id> threads;

  void attach(Imu_Driver& driver)
  {
    driver.setIMUDataCallback([this](const Imu_Driver::IMUData& d) {
      imu.push_back(d);
      order.push_back('i');
      threads.push_back(std::this_thread::get_id());
    });
    driver.setFilterDataCallback([this](const Imu_Driver::FilterData& d) {
      filter.push_back(d);
      order.push_back('f');
      threads.push_back(std::this_thread::get_id());
    });
  }
  // Counts samples of both kinds, since each callback appends one entry to order.
  size_t total() const { return order.size(); }
};

// Calls runOnce until want samples arrived or a few seconds passed.
void runUntil(Imu_Driver& driver, const Recorder& rec, size_t want)
{
  // The five-second bound keeps a broken driver from hanging the test; each runOnce waits at most
  // kReadTimeoutMs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (rec.total() < want && std::chrono::steady_clock::now() < deadline)
    driver.runOnce();
}

std::string messageOf(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  // This is returned when f completes, so a missing exception shows up as a mismatched message
  // instead of passing.
  return "(nothing thrown)";
}
}  // namespace

TEST(ImuDriver, DeliversEachFrameToItsCallbackInTheCallingThread)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(pty.devicePath());

  pty.write(imuFrame(1, 0, 0, 0, 0, 0, 1, 0.1f, 0.2f, 0.3f));
  pty.write(filterFrame(0.5f, 0.5f, -0.5f, 0.5f, 0, 0, 9.5f, -1, -2, -3));
  pty.write(imuFrame(0, 1, 0, 0, 1, 2, 3, 4, 5, 6));
  runUntil(driver, rec, 3);

  // ASSERT stops the test here, since the indexing below depends on these samples being present.
  ASSERT_EQ((std::vector<char>{ 'i', 'f', 'i' }), rec.order);
  const auto& a = rec.imu[0];
  EXPECT_EQ((std::vector<float>{ 1, 0, 0, 0 }), std::vector<float>(a.quaternion, a.quaternion + 4));
  EXPECT_EQ((std::vector<float>{ 0, 0, 1 }), std::vector<float>(a.acceleration, a.acceleration + 3));
  EXPECT_EQ((std::vector<float>{ 0.1f, 0.2f, 0.3f }), std::vector<float>(a.angularRate, a.angularRate + 3));
  const auto& f = rec.filter[0];
  EXPECT_EQ((std::vector<float>{ 0.5f, 0.5f, -0.5f, 0.5f }), std::vector<float>(f.quaternion, f.quaternion + 4));
  EXPECT_EQ((std::vector<float>{ 0, 0, 9.5f }), std::vector<float>(f.linearAcceleration, f.linearAcceleration + 3));
  EXPECT_EQ((std::vector<float>{ -1, -2, -3 }), std::vector<float>(f.angularRate, f.angularRate + 3));
  // The second IMU frame has x equal to 1, which tells it apart from the first.
  EXPECT_EQ(1.0f, rec.imu[1].quaternion[1]);
  for (auto id : rec.threads)
    EXPECT_EQ(std::this_thread::get_id(), id);
}

TEST(ImuDriver, JoinsAFrameThatArrivesInPieces)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(pty.devicePath());

  auto f = imuFrame(1, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  // Ten bytes hold the header and part of the payload, so neither runOnce can complete a frame.
  // The rest arrives later and is joined to the buffered piece.
  pty.write(f.data(), 10);
  driver.runOnce();
  driver.runOnce();
  EXPECT_EQ(0u, rec.total());
  pty.write(f.data() + 10, f.size() - 10);
  runUntil(driver, rec, 1);
  EXPECT_EQ(1u, rec.total());
}

// Without a callback for a kind, its frames are dropped and the rest flows.
TEST(ImuDriver, DropsFramesOfAKindWithoutCallback)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  std::vector<float> seen;
  // No IMU callback is set, so the first frame, with w 7, must vanish while the filter frame, with
  // w 8, gets through.
  driver.setFilterDataCallback([&](const Imu_Driver::FilterData& d) { seen.push_back(d.quaternion[0]); });
  driver.connectPlug(pty.devicePath());

  pty.write(imuFrame(7, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  pty.write(filterFrame(8, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.empty() && std::chrono::steady_clock::now() < deadline)
    driver.runOnce();
  EXPECT_EQ(std::vector<float>{ 8 }, seen);
}

// Thousands of frames through reads that cut them anywhere: none lost, none
// altered, order kept.
TEST(ImuDriver, KeepsUpWithAFloodOfFrames)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(pty.devicePath());

  const int count = 3000;
  std::thread writer([&] {
    for (int i = 0; i < count; ++i)
    {
      float t = static_cast<float>(i);
      // Odd i writes an IMU frame and even i a filter frame, with every value equal to i, so order
      // and content can be checked sample by sample.
      pty.write(i % 2 ? imuFrame(t, t, t, t, t, t, t, t, t, t) : filterFrame(t, t, t, t, t, t, t, t, t, t));
    }
  });
  // The writer runs concurrently, so reads cut frames at arbitrary points; 20 seconds bounds the
  // loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rec.total() < static_cast<size_t>(count) && std::chrono::steady_clock::now() < deadline)
    driver.runOnce();
  writer.join();

  ASSERT_EQ(static_cast<size_t>(count), rec.total());
  size_t nextImu = 0, nextFilter = 0;
  for (int i = 0; i < count; ++i)
  {
    float t = static_cast<float>(i);
    if (i % 2)
    {
      ASSERT_EQ('i', rec.order[i]);
      const auto& d = rec.imu[nextImu++];
      EXPECT_TRUE(d.quaternion[0] == t && d.quaternion[3] == t && d.acceleration[2] == t && d.angularRate[2] == t)
          << "sample " << i;
    }
    else
    {
      ASSERT_EQ('f', rec.order[i]);
      const auto& d = rec.filter[nextFilter++];
      EXPECT_TRUE(d.quaternion[0] == t && d.linearAcceleration[2] == t && d.angularRate[2] == t) << "sample " << i;
    }
  }
}

TEST(ImuDriver, ConnectFailsWithTheReason)
{
  test_support::TempDir dir("imu-driver");
  struct Case
  {
    std::string port;
    std::string reason;
  };
  // The reasons are the C library's strerror texts, and an empty path fails like a missing file.
  const std::vector<Case> cases = {
    { dir.path() + "/no-such-device", "No such file or directory" },
    { dir.path(), "Is a directory" },
    { "", "No such file or directory" },
  };
  for (const auto& c : cases)
  {
    Imu_Driver driver;
    EXPECT_EQ("Imu_Driver: cannot open device '" + c.port + "': " + c.reason,
              messageOf([&] { driver.connectPlug(c.port); }));
    // A failed connect leaves no device, so runOnce throws at once instead of waiting.
    EXPECT_EQ("Imu_Driver: no device is open", messageOf([&] { driver.runOnce(); })) << c.port;
  }
}

TEST(ImuDriver, RunOnceReturnsWhenNoDataComes)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(pty.devicePath());

  // A few calls in a row, each of which must come back on its own.
  auto calls = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i)
      driver.runOnce();
  });
  ASSERT_EQ(std::future_status::ready, calls.wait_for(std::chrono::seconds(10))) << "runOnce blocks without data";
  calls.get();
  EXPECT_EQ(0u, rec.total());
}

TEST(ImuDriver, ReportsALostDevice)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(pty.devicePath());
  // A first idle runOnce returns normally on the open device.
  driver.runOnce();

  pty.hangUp();
  auto outcome = std::async(std::launch::async, [&] {
    return messageOf([&] {
      // Fifty calls give the driver time to see the loss. If it never throws, messageOf returns
      // "(nothing thrown)" and the prefix check fails.
      for (int i = 0; i < 50; ++i)
        driver.runOnce();
    });
  });
  ASSERT_EQ(std::future_status::ready, outcome.wait_for(std::chrono::seconds(10))) << "runOnce hangs after a hang-up";
  // The reason depends on the kernel ("hung up" or an I/O error).
  std::string message = outcome.get();
  std::string prefix = "Imu_Driver: device '" + pty.devicePath() + "' lost: ";
  EXPECT_EQ(prefix, message.substr(0, prefix.size())) << message;
}

// A recorded stream in a file plays back, and its end counts as a lost device.
TEST(ImuDriver, PlaysAFileBackAndReportsItsEnd)
{
  test_support::TempDir dir("imu-driver");
  std::string path = dir.path() + "/recording.bin";
  {
    // Two IMU frames are written back to back. A regular file polls as always ready, so both are
    // read, then read() returns 0 and runOnce throws "end of input".
    std::ofstream out(path, std::ios::binary);
    for (float t : { 1.0f, 2.0f })
    {
      auto f = imuFrame(t, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      out.write(reinterpret_cast<const char*>(f.data()), f.size());
    }
  }
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  driver.connectPlug(path);
  std::string message = messageOf([&] {
    for (int i = 0; i < 10; ++i)
      driver.runOnce();
  });
  EXPECT_EQ("Imu_Driver: device '" + path + "' lost: end of input", message);
  ASSERT_EQ(2u, rec.imu.size());
  EXPECT_EQ(2.0f, rec.imu[1].quaternion[0]);
}

TEST(ImuDriver, DisconnectsTwiceAndConnectsAgain)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  Recorder rec;
  rec.attach(driver);
  // disconnect with no device open does nothing, and calling it twice in a row behaves the same.
  driver.disconnect();  // before any connection
  driver.connectPlug(pty.devicePath());
  driver.disconnect();
  driver.disconnect();
  EXPECT_EQ("Imu_Driver: no device is open", messageOf([&] { driver.runOnce(); }));

  // Half a frame read before the reconnection does not hide the next one.
  auto f = imuFrame(3, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  driver.connectPlug(pty.devicePath());
  pty.write(f.data(), 20);
  // Twenty of the frame's bytes now sit in the decoder. The connectPlug below resets it, so the
  // full frame written next decodes as the only sample, with w 3.
  driver.runOnce();  // reads the half frame
  driver.runOnce();
  driver.connectPlug(pty.devicePath());
  pty.write(f);
  runUntil(driver, rec, 1);
  ASSERT_EQ(1u, rec.imu.size());
  EXPECT_EQ(3.0f, rec.imu[0].quaternion[0]);
}

// Another thread may close the device while the reader waits for data: the
// reader's next call reports it instead of reading a stale descriptor.
TEST(ImuDriver, DisconnectFromAnotherThreadEndsTheReader)
{
  PseudoTerminal pty;
  Imu_Driver driver;
  driver.connectPlug(pty.devicePath());
  // started only shows that the reader has entered its loop. disconnect may land before, during or
  // after a poll, and in each case the next runOnce finds fd_ at -1.
  std::atomic<bool> started{ false };
  auto reader = std::async(std::launch::async, [&] {
    return messageOf([&] {
      while (true)
      {
        started = true;
        driver.runOnce();
      }
    });
  });
  while (!started)
    std::this_thread::yield();
  driver.disconnect();
  ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(10)));
  // The loop can end only by an exception, so the message is the one runOnce throws for a closed
  // device.
  EXPECT_EQ("Imu_Driver: no device is open", reader.get());
}
