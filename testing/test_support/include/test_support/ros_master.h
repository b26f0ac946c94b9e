#ifndef TEST_SUPPORT_ROS_MASTER_H
#define TEST_SUPPORT_ROS_MASTER_H

#include <test_support/free_port.h>
#include <test_support/process.h>

#include <ros/ros.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support
{
// A real `rosmaster --core` on a free loopback port, with its own ROS_HOME,
// stopped by its PID on destruction.
class RosMaster
{
public:
  explicit RosMaster(double startTimeoutSeconds = 30.0) : home_("ros-master")
  {
    for (int attempt = 0; attempt < 3 && !process_.running(); ++attempt)
    {
      port_ = freePort();
      ::setenv("ROS_HOME", home_.path().c_str(), 1);
      process_ = ChildProcess({ "rosmaster", "--core", "-p", std::to_string(port_) }, home_.path() + "/rosmaster.out");
      auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(startTimeoutSeconds);
      while (process_.running() && !portAnswers(port_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (process_.running() && portAnswers(port_))
        return;
      process_.stop(SIGKILL);
    }
    throw std::runtime_error("RosMaster: rosmaster did not start (is ros-core installed?)");
  }
  ~RosMaster() { stop(); }
  RosMaster(const RosMaster&) = delete;
  RosMaster& operator=(const RosMaster&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  std::string uri() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool running() { return process_.running(); }
  const std::string& home() const { return home_.path(); }

  // Points this process (and the children it starts) at this master.
  void exportEnvironment() const
  {
    ::setenv("ROS_MASTER_URI", uri().c_str(), 1);
    ::setenv("ROS_HOSTNAME", "127.0.0.1", 1);
    ::unsetenv("ROS_IP");
  }

  void stop() { process_.stop(SIGTERM, 5.0); }

private:
  TempDir home_;
  int port_ = 0;
  ChildProcess process_;
};

// For roscpp tests: one master for the whole test process, started on the
// first call, with ros::init done once as `nodeName`. roscpp reads the master
// URI only in ros::init, so one process cannot move to a second master; ctest
// runs each case in its own process and so gives each case its own master.
inline RosMaster& processRosMaster(const std::string& nodeName = "tamo_test")
{
  static std::unique_ptr<RosMaster> master;
  if (!master)
  {
    master = std::make_unique<RosMaster>();
    master->exportEnvironment();
    int argc = 0;
    ros::init(argc, nullptr, nodeName, ros::init_options::NoSigintHandler | ros::init_options::AnonymousName);
  }
  return *master;
}

}  // namespace test_support

#endif
