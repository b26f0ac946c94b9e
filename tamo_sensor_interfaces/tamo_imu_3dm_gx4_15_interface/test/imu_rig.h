#ifndef TAMO_IMU_3DM_GX4_15_INTERFACE_TEST_IMU_RIG_H
#define TAMO_IMU_3DM_GX4_15_INTERFACE_TEST_IMU_RIG_H

// A QLXCore, a variable factory on it and a pseudo-terminal playing the IMU,
// with an IMU plug-in configured in the robot interface's calling order.

#include <imu_3dm_gx4_15/frame.h>
#include <robot_variables/QlxVariableFactory.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <test_support/eventually.h>
#include <test_support/log_capture.h>
#include <test_support/pseudo_terminal.h>
#include <test_support/qlx_core.h>
#include <test_support/threads.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace imu_test
{
namespace frame = imu_3dm_gx4_15_driver::frame;

const char* const kName = "imu_chest";
const char* const kNode = "/chest/imu";

// The fourteen fields, in the order the base writes them.
const char* const kFields[14] = { "/QuaternionW",         "/QuaternionX",         "/QuaternionY",
                                  "/QuaternionZ",         "/QuaternionZUpFrameW", "/QuaternionZUpFrameX",
                                  "/QuaternionZUpFrameY", "/QuaternionZUpFrameZ", "/AngularVelocityX",
                                  "/AngularVelocityY",    "/AngularVelocityZ",    "/LinearAccelerationX",
                                  "/LinearAccelerationY", "/LinearAccelerationZ" };

using test_support::threadCount;

// The thread count once it reaches expected, or after two seconds: a joined
// thread can stay listed for a moment, and the runtime (a sanitizer's, for
// one) may start a helper thread of its own at any time.
inline size_t threadCountSettlingAt(size_t expected)
{
  size_t n = threadCount();
  test_support::eventually([&] { return (n = threadCount()) == expected; }, 2.0);
  return n;
}

// Descriptors of this process open on path, also after a hung-up
// pseudo-terminal's device has gone (the link then reads "<path> (deleted)").
inline size_t openCount(const std::string& path)
{
  size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd"))
  {
    while (dirent* e = ::readdir(dir))
    {
      char target[256];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
      std::string opened = len > 0 ? std::string(target, static_cast<size_t>(len)) : std::string();
      if (opened == path || opened == path + " (deleted)")
        ++n;
    }
    ::closedir(dir);
  }
  return n;
}

class ImuRig
{
public:
  ImuRig() : client(core.uri()), factory(&client)
  {
    // Some runtimes start a helper thread with the first thread; let that
    // happen before threads are counted.
    std::thread([] {}).join();
  }

  // makeHandle, lend factory and client, mounting quaternion, variables.
  // A factory holds each name once: a second IMU on the same node needs a
  // factory of its own.
  void configure(imu_sensor_interface::ImuSensorInterface& imu, robot_variable::RobotVariableFactory* own = nullptr)
  {
    imu.makeHandle(kName);
    imu.initialize(own ? own : static_cast<robot_variable::RobotVariableFactory*>(&factory), &client);
    imu.setImuFrameToZUpFrameQuaternion();
    imu.createRobotVariables(kName, kNode);
    // Mapped now, so that reading them later between two frames is quick.
    for (const char* f : kFields)
      field(f);
  }

  void send(uint8_t kind, const frame::Values& values) { pty.write(frame::encode(kind, values)); }

  // The float in the shared-memory field node + suffix, read through a
  // resource of its own (mapped once).
  float field(const std::string& suffix)
  {
    auto found = fields_.find(suffix);
    if (found == fields_.end())
      found = fields_.emplace(suffix, client.getResource(std::string(kNode) + suffix)).first;
    const auto* p = static_cast<const unsigned char*>(found->second.getPtr(QLX::Resource::READ));
    uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }

  // Calls update until done() holds; false after a few seconds.
  static bool updateUntil(imu_sensor_interface::ImuSensorInterface& imu, const std::function<bool()>& done)
  {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline)
    {
      imu.update();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  test_support::PseudoTerminal pty;
  test_support::LogCapture log;

private:
  std::map<std::string, QLX::Resource> fields_;
};

}  // namespace imu_test

#endif
