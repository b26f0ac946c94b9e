/*
 * Builds the benchmark's robots. setUpRobots makes the sample sensor fields and three robot
 * descriptions, then builds a Robot for each: the hardware interface is initialised and the
 * recording controller is started. From that Robot it keeps the joint count and a PoseSequence
 * over the actuator nodes' angle fields. A robot whose setup throws is printed and erased from
 * g_robots. PoseSequence precomputes kPoses poses twice, as big-endian words for the shared fields
 * and as floats for memory. Each store call writes one pose and steps to the next, wrapping after
 * kPoses.
 */
#include "loop_robots.h"

#include "../test/test_robot.h"

#include <robot_variables/BigEndian.h>
#include <test_support/strenda_driver_node.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace loop_benchmark
{
std::map<std::string, std::unique_ptr<PoseSequence>> g_poses;
std::vector<RobotCase> g_robots;
const char* const kMoving = "sample, moving";

PoseSequence::PoseSequence(const std::vector<std::string>& nodes) : client_(QLX::localCoreUri())
{
  for (const auto& node : nodes)
  {
    try
    {
      fields_.push_back(client_.getResource(node + "/JointAPS_Angle_Rad"));
    }
    catch (const QLX::QLXException&)
    {
      continue;
    }
    // A node whose lookup throws, or whose field is not 4 bytes wide, gets no address, so fields()
    // counts only usable float32 fields.
    if (fields_.back().getInfo().size != 4)
    {
      fields_.pop_back();
      continue;
    }
    addresses_.push_back(static_cast<unsigned char*>(fields_.back().getPtr(QLX::Resource::WRITE)));
  }
  // n fixes the pose width: both tables hold kPoses * n values pose by pose, so with 4 fields pose
  // k starts at index 4k.
  const std::size_t n = addresses_.size();
  // Angles in rad within every sample joint's limits: 0.15 sin(2 pi k / kPoses + 0.7 i).
  for (int k = 0; k < kPoses; ++k)
    for (std::size_t i = 0; i < n; ++i)
    {
      // The 0.7 i phase gives neighbouring fields different angles within one pose.
      const float angle = static_cast<float>(0.15 * std::sin(2.0 * M_PI * k / kPoses + 0.7 * static_cast<double>(i)));
      robot_variable_qlx::big_endian::store<float>(&bigEndian_.emplace_back(), angle);
      angles_.push_back(angle);
    }
}

void PoseSequence::store()
{
  const std::size_t n = addresses_.size();
  // next_ is always below kPoses, so the pointer stays inside the table.
  const std::uint32_t* pose = bigEndian_.data() + next_ * n;
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(addresses_[i], pose + i, 4);
  advance();
}

void PoseSequence::store(const std::vector<double*>& to)
{
  // Only as many values as both sides hold are written, but the stride stays addresses_.size() so
  // poses line up with store()'s.
  const std::size_t n = std::min(to.size(), addresses_.size());
  const float* pose = angles_.data() + next_ * addresses_.size();
  for (std::size_t i = 0; i < n; ++i)
    *to[i] = pose[i];
  advance();
}

Robot::Robot(const std::string& urdf) : client(QLX::localCoreUri()), factory(&client)
{
  ros::param::set("robot_description", urdf);
  hardware = std::make_unique<PartsRobot>(&client, &factory);
  if (!hardware->initializeRobotHardware("robot_description"))
    throw std::runtime_error("the robot description does not initialise");
  manager = std::make_unique<controller_manager::ControllerManager>(hardware.get(), ros::NodeHandle());
  ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
  if (!manager->loadController("recorder"))
    throw std::runtime_error("cannot load the recording controller");
  // switchController completes inside the manager's update, so a second thread cycles the robot
  // every millisecond until the switch returns.
  std::atomic<bool> switching{ true };
  std::thread loop([&] {
    while (switching)
    {
      cycle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool ok = manager->switchController({ "recorder" }, {}, controller_manager::ControllerManager::STRICT);
  switching = false;
  loop.join();
  if (!ok)
    throw std::runtime_error("cannot start the recording controller");
}

Robot::~Robot()
{
  // The manager goes first because it holds a raw pointer to the hardware interface.
  manager.reset();
  hardware.reset();
  ros::param::del("recorder");
}

void Robot::cycle()
{
  const ros::Time t = ros::Time::now();
  hardware->read(t);
  // The period passed is a fixed 2 ms, whatever the real time between calls.
  manager->update(t, ros::Duration(0.002), false);
  hardware->write(t);
}

int jointCount(Robot& r)
{
  return static_cast<int>(r.hardware->get<hardware_interface::JointStateInterface>()->getNames().size());
}

namespace
{
// The sample robot with every actuator on a sample Strenda plug-in: the
// wrists' test actuators become linear Strenda actuators, with driver fields
// under their nodes.
std::string movingSampleRobot()
{
  QLX::QLXClient client(QLX::localCoreUri());
  for (const char* node : { "/left_arm/talvex1/wrist_left", "/left_arm/talvex1/wrist_right",
                            "/right_arm/talvex1/wrist_left", "/right_arm/talvex1/wrist_right" })
    test_support::makeStrendaNode(client, node, test_support::StrendaNode::Linear);
  std::string urdf = loop_test::sampleRobot();
  const std::string from = "tamo_robot_interface/test_vorsa_renishaw";
  const std::string to = "tamo_robot_interface/sample_strenda_linear_renishaw";
  // The search resumes after the inserted text, so a replacement is never scanned again.
  for (std::size_t at = urdf.find(from); at != std::string::npos; at = urdf.find(from, at + to.size()))
    urdf.replace(at, from.size(), to);
  return urdf;
}
}  // namespace

const RobotCase* setUpRobots()
{
  loop_test::makeSampleSensorFields();
  g_robots.push_back({ "sample", loop_test::sampleRobot() });
  g_robots.push_back({ kMoving, movingSampleRobot() });
  g_robots.push_back({ "reducers40", loop_test::reducerRobot(40) });
  for (auto it = g_robots.begin(); it != g_robots.end();)
  {
    try
    {
      Robot r(it->urdf);
      it->joints = jointCount(r);
      g_poses[it->name] = std::make_unique<PoseSequence>(r.hardware->actuatorNodes());
      ++it;
    }
    catch (const std::exception& e)
    {
      std::printf("robot %s left out: %s\n", it->name.c_str(), e.what());
      // erase returns the next element, so the loop does not advance it here.
      it = g_robots.erase(it);
    }
  }
  // The pointer stays valid only while g_robots is not changed again.
  const RobotCase* moving = nullptr;
  for (const auto& robot : g_robots)
    if (robot.name == kMoving)
      moving = &robot;
  return moving;
}

}  // namespace loop_benchmark
