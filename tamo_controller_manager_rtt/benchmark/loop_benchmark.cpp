// Cost of one control cycle (hardware read, controller update, hardware
// write) on the sample robot, on the sample robot with every actuator on the
// sample Strenda plug-ins that move their values through the drivers' shared
// memory ("sample, moving"), and on a robot of 40 reducer joints, as a
// multiple of a baseline that moves values through shared-memory robot
// variables in the same run (five rounds of cycle and baseline in turn; the
// medians, and the ratios' range over the rounds): for the moving
// sample robot the values its cycle moves, in their types (three float32
// states in and three commands out per actuator, the IMU's and the
// force-torque sensor's fields and variables); for the others three float64
// states in and three commands out per joint. For the moving sample robot the
// cycle's parts follow (medians of five runs), each beside a baseline of its
// own: the actuators (their reads and writes) beside the same values through
// shared memory; the transmissions (all four propagations) beside the sines
// and cosines of the poses they map; the sensors beside their values through
// shared memory; the publishers (the four offers of a cycle, on publishers of
// the same classes laid out for the robot) beside a try-lock and a copy of
// the values they are offered. The data change every cycle: before each
// cycle (and each run of a baseline, the same stores) a new pose goes into
// the joint-angle fields the drivers measure, from a sequence that comes
// round again only after 1000 poses, so that the pushrod maps meet a pose
// they have not met in the last two; the transmissions' part gets the same
// poses in its actuators' positions. Then the loop period of the deployed loop
// (timer and controller-manager component) at 500 Hz and 1 kHz: p50, p99 and
// max deviation from the nominal period. Starts its own ROS master and
// QLXCore. Not run by ctest.
//
//   loop_benchmark [--seconds=N] [google benchmark flags]
#include "../test/test_robot.h"

#include <tamo_hardware_interface/RobotHardwareInterface.h>
#include <tamo_loop_test_plugins/plugins.h>

#include <controller_manager/controller_manager.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <ocl/DeploymentComponent.hpp>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <rtt/OperationCaller.hpp>
#include <rtt/os/fosi.h>
#include <rtt_ros/rtt_ros.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/recording_reporter.h>
#include <test_support/strenda_driver_node.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double g_seconds = 3.0;

// The hardware interface with its cycle's parts callable one by one.
class PartsRobot : public RobotHardwareInterface
{
public:
  using RobotHardwareInterface::RobotHardwareInterface;

  void actuatorsPart(const ros::Time& time)
  {
    readActuators(time);
    writeActuators();
  }
  void transmissionsPart()
  {
    actuatorToJointStateInterface.propagate();
    jointToActuatorPositionInterface.propagate();
    jointToActuatorVelocityInterface.propagate();
    jointToActuatorEffortInterface.propagate();
  }
  void sensorsPart(const ros::Time& time)
  {
    updateIMUSensors(time);
    updateForceTorqueSensors(time);
  }

  // Monitoring publishers of the hardware interface's four classes, laid out
  // for this robot: the same offers as the cycle's, on publishers of their
  // own (the interface's are private).
  struct Publishers
  {
    explicit Publishers(ros::NodeHandle& node)
      : jointState(node, 1), jointCommand(node, 1), forceTorque(node, 1), imu(node, 1)
    {
    }
    RtJointStatePublisher jointState;
    RtJointCommandPublisher jointCommand;
    RtAtiSensorPublisher forceTorque;
    RtImuSensorPublisher imu;
  };
  void layOut(Publishers& p)
  {
    p.jointState.setSample(joints);
    p.jointCommand.setSample(joints);
    p.forceTorque.setSample(forceTorqueSensors);
    p.imu.setSample(imuSensors);
  }
  // In the order of read and write.
  void publishersPart(Publishers& p, const ros::Time& time)
  {
    p.jointState.publish(time, joints);
    p.forceTorque.publish(time, forceTorqueSensors);
    p.imu.publish(time, imuSensors);
    p.jointCommand.publish(time, joints);
  }
  std::size_t actuatorCount() const { return actuators.size() + talvexActuators.size(); }
  std::vector<std::string> actuatorNodes() const
  {
    std::vector<std::string> nodes;
    for (const auto& a : actuators)
      nodes.push_back(a->node);
    return nodes;
  }
  // The actuators' measured positions, as the transmissions read them.
  std::vector<double*> actuatorPositions()
  {
    std::vector<double*> positions;
    for (const auto& a : actuators)
      positions.push_back(&a->position);
    return positions;
  }
  std::size_t transmissionCount() const { return transmissions.size(); }
  std::size_t imuCount() const { return imuSensors.size(); }
  std::size_t forceTorqueCount() const { return forceTorqueSensors.size(); }
};

// The joint angles the drivers measure, a new pose at every call: each
// actuator node's "JointAPS_Angle_Rad" field (big-endian float32; nodes
// without one are left out), from a sequence that comes round again only
// after kPoses calls, far beyond the pushrod maps' memory of the last two
// poses. One store per field and call, made alike before a cycle and before
// its baseline's run.
class PoseSequence
{
public:
  static constexpr int kPoses = 1000;

  explicit PoseSequence(const std::vector<std::string>& nodes) : client_(QLX::localCoreUri())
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
      if (fields_.back().getInfo().size != 4)
      {
        fields_.pop_back();
        continue;
      }
      addresses_.push_back(static_cast<unsigned char*>(fields_.back().getPtr(QLX::Resource::WRITE)));
    }
    const std::size_t n = addresses_.size();
    // Angles in rad within every sample joint's limits: 0.15 sin(2 pi k / kPoses + 0.7 i).
    for (int k = 0; k < kPoses; ++k)
      for (std::size_t i = 0; i < n; ++i)
      {
        const float angle = static_cast<float>(0.15 * std::sin(2.0 * M_PI * k / kPoses + 0.7 * static_cast<double>(i)));
        std::uint32_t bits;
        std::memcpy(&bits, &angle, 4);
        bigEndian_.push_back(__builtin_bswap32(bits));
        angles_.push_back(angle);
      }
  }
  std::size_t fields() const { return addresses_.size(); }

  // The next pose into the drivers' fields.
  void store()
  {
    const std::size_t n = addresses_.size();
    const std::uint32_t* pose = bigEndian_.data() + next_ * n;
    for (std::size_t i = 0; i < n; ++i)
      std::memcpy(addresses_[i], pose + i, 4);
    advance();
  }
  // The next pose into values in memory (the actuators' positions, or a
  // baseline's own), one store per field.
  void store(const std::vector<double*>& to)
  {
    const std::size_t n = std::min(to.size(), addresses_.size());
    const float* pose = angles_.data() + next_ * addresses_.size();
    for (std::size_t i = 0; i < n; ++i)
      *to[i] = pose[i];
    advance();
  }

private:
  void advance() { next_ = next_ + 1 == kPoses ? 0 : next_ + 1; }

  QLX::QLXClient client_;
  std::vector<QLX::Resource> fields_;
  std::vector<unsigned char*> addresses_;
  std::vector<std::uint32_t> bigEndian_;  // kPoses poses of fields() values
  std::vector<float> angles_;
  std::size_t next_ = 0;
};

// Each robot's poses, by robot name; made in main, before any run.
std::map<std::string, std::unique_ptr<PoseSequence>> g_poses;

// A robot ready to cycle: hardware interface and controller manager with the
// recording controller running (it reads every joint).
struct Robot
{
  explicit Robot(const std::string& urdf)
    : client(QLX::localCoreUri()), factory(&client)
  {
    ros::param::set("robot_description", urdf);
    hardware = std::make_unique<PartsRobot>(&client, &factory);
    if (!hardware->initializeRobotHardware("robot_description"))
      throw std::runtime_error("the robot description does not initialise");
    manager = std::make_unique<controller_manager::ControllerManager>(hardware.get(), ros::NodeHandle());
    ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
    if (!manager->loadController("recorder"))
      throw std::runtime_error("cannot load the recording controller");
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
  ~Robot()
  {
    manager.reset();
    hardware.reset();
    ros::param::del("recorder");
  }
  void cycle()
  {
    const ros::Time t = ros::Time::now();
    hardware->read(t);
    manager->update(t, ros::Duration(0.002), false);
    hardware->write(t);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::unique_ptr<PartsRobot> hardware;
  std::unique_ptr<controller_manager::ControllerManager> manager;
};

// The same number of values as the robot's cycle moves, through shared memory.
struct SharedValues
{
  SharedValues(int joints, const std::string& prefix) : client(QLX::localCoreUri()), factory(&client)
  {
    for (int i = 0; i < joints; ++i)
      for (const char* field : { "position", "velocity", "effort", "positionCommand", "velocityCommand", "effortCommand" })
      {
        auto v = factory.makeVariable<double>(prefix + "/joint_" + std::to_string(i) + "/" + field);
        (std::strstr(field, "Command") ? commands : states).push_back(v);
      }
  }
  void move(double value)
  {
    double sum = 0.0;
    for (auto& s : states)
      sum += s->get();
    for (auto& c : commands)
      c->set(value + sum * 1e-12, false);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> states;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> commands;
};

// How many single values a part reads and writes, by element type.
struct MoveCounts
{
  int floatReads = 0, floatWrites = 0;    // float32
  int shortReads = 0;                     // int16
  int doubleReads = 0, doubleWrites = 0;  // float64

  MoveCounts& operator+=(const MoveCounts& o)
  {
    floatReads += o.floatReads;
    floatWrites += o.floatWrites;
    shortReads += o.shortReads;
    doubleReads += o.doubleReads;
    doubleWrites += o.doubleWrites;
    return *this;
  }
  int values() const { return floatReads + floatWrites + shortReads + doubleReads + doubleWrites; }
};

// Single values of type T, each in a resource of its own.
template <typename T>
struct TypedMoves
{
  void make(robot_variable_qlx::QlxVariableFactory& factory, const std::string& path, int reads, int writes)
  {
    for (int i = 0; i < reads + writes; ++i)
      (i < reads ? in : out).push_back(factory.makeVariable<T>(path + "_" + std::to_string(i)));
  }
  double read() const
  {
    double sum = 0.0;
    for (auto& v : in)
      sum += v->get();
    return sum;
  }
  void write(double value)
  {
    for (auto& v : out)
      v->set(static_cast<T>(value), false);
  }

  std::vector<std::shared_ptr<robot_variable::RobotVariable<T>>> in, out;
};

// Reads and writes of single values through shared memory, in the element
// types the cycle's fields have.
struct SharedMoves
{
  // Each instance makes fields of its own under prefix.
  SharedMoves(const MoveCounts& counts, const std::string& prefix) : client(QLX::localCoreUri()), factory(&client)
  {
    static int instance = 0;
    const std::string path = prefix + "/" + std::to_string(instance++);
    floats.make(factory, path + "/float", counts.floatReads, counts.floatWrites);
    shorts.make(factory, path + "/short", counts.shortReads, 0);
    doubles.make(factory, path + "/double", counts.doubleReads, counts.doubleWrites);
  }
  // Every write stores when value differs from the last call's by at least
  // 1, in a range a float holds exactly (nextValue).
  void move(double value)
  {
    const double sum = floats.read() + shorts.read() + doubles.read();
    floats.write(value + sum * 1e-12);
    doubles.write(value + sum * 1e-12);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  TypedMoves<float> floats;
  TypedMoves<short> shorts;
  TypedMoves<double> doubles;
};

// Each baseline's fields, made at its first run and moved by every later run
// of it: the core caps the resources a client may make.
std::map<std::string, std::unique_ptr<SharedMoves>> g_sharedMoves;
std::map<std::string, std::unique_ptr<SharedValues>> g_sharedValues;

SharedMoves& sharedMoves(const MoveCounts& counts, const std::string& prefix)
{
  auto& moves = g_sharedMoves[prefix];
  if (!moves)
    moves = std::make_unique<SharedMoves>(counts, prefix);
  return *moves;
}

// The next value for SharedMoves::move: 1 to 4096 and round again.
double nextValue(double v)
{
  return v >= 4096.0 ? 1.0 : v + 1.0;
}

struct RobotCase
{
  std::string name;
  std::string urdf;
  int joints = 0;
};
std::vector<RobotCase> g_robots;

int jointCount(Robot& r)
{
  return static_cast<int>(r.hardware->get<hardware_interface::JointStateInterface>()->getNames().size());
}

void BM_Cycle(benchmark::State& state, const RobotCase* robot)
{
  Robot r(robot->urdf);
  PoseSequence& poses = *g_poses.at(robot->name);
  state.counters["joints"] = jointCount(r);
  for (auto _ : state)
  {
    poses.store();
    r.cycle();
  }
}

enum Part
{
  Actuators,
  Transmissions,
  Sensors,
  Publishers
};
const char* const kPartNames[] = { "actuators", "transmissions", "sensors", "publishers" };

void BM_Part(benchmark::State& state, const RobotCase* robot, Part part)
{
  Robot r(robot->urdf);
  PartsRobot& h = *r.hardware;
  ros::NodeHandle node;
  PartsRobot::Publishers publishers(node);
  h.layOut(publishers);
  PoseSequence& poses = *g_poses.at(robot->name);
  const std::vector<double*> positions = h.actuatorPositions();
  // The cycle reads its time stamp once; the parts take one read before.
  const ros::Time t = ros::Time::now();
  for (auto _ : state)
  {
    switch (part)
    {
      case Actuators:
        poses.store();
        h.actuatorsPart(t);
        break;
      case Transmissions:
        poses.store(positions);
        h.transmissionsPart();
        break;
      case Sensors:
        h.sensorsPart(t);
        break;
      case Publishers:
        h.publishersPart(publishers, t);
        break;
    }
  }
}

// What each part moves, counted on the robot.
struct PartCounts
{
  int actuators = 0, transmissions = 0, imus = 0, forceTorques = 0, joints = 0;
  std::string robot;  // its name, for its poses
};
PartCounts g_counts;

// A Strenda actuator reads three float32 states and writes three float32
// commands.
MoveCounts actuatorMoves()
{
  MoveCounts m;
  m.floatReads = m.floatWrites = 3 * g_counts.actuators;
  return m;
}

// An IMU reads ten raw float32 values and sets fourteen float32 variables; a
// force-torque sensor reads six int16 gauge channels and sets six float64
// variables.
MoveCounts sensorMoves()
{
  MoveCounts m;
  m.floatReads = 10 * g_counts.imus;
  m.floatWrites = 14 * g_counts.imus;
  m.shortReads = 6 * g_counts.forceTorques;
  m.doubleWrites = 6 * g_counts.forceTorques;
  return m;
}

// Everything the moving sample robot's cycle moves through shared memory.
MoveCounts cycleMoves()
{
  MoveCounts m = actuatorMoves();
  m += sensorMoves();
  return m;
}

void BM_ActuatorsBaseline(benchmark::State& state)
{
  SharedMoves& moves = sharedMoves(actuatorMoves(), "/bench/parts/actuators");
  PoseSequence& poses = *g_poses.at(g_counts.robot);
  static double v = 0.0;
  for (auto _ : state)
  {
    poses.store();
    moves.move(v = nextValue(v));
  }
}

// Sines and cosines of two angles at two poses per transmission (the read's
// state pose and the write's command pose), after the same stores of a pose
// as the transmissions' part.
void BM_TransmissionsBaseline(benchmark::State& state)
{
  PoseSequence& poses = *g_poses.at(g_counts.robot);
  std::vector<double> values(poses.fields());
  std::vector<double*> positions;
  for (auto& v : values)
    positions.push_back(&v);
  double q = 0.01;
  for (auto _ : state)
  {
    poses.store(positions);
    benchmark::DoNotOptimize(values.data());
    for (int i = 0; i < 4 * g_counts.transmissions; ++i)
    {
      q += 1e-3;
      double s = std::sin(q), c = std::cos(q);
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(c);
    }
  }
}

void BM_SensorsBaseline(benchmark::State& state)
{
  SharedMoves& moves = sharedMoves(sensorMoves(), "/bench/parts/sensors");
  static double v = 0.0;
  for (auto _ : state)
    moves.move(v = nextValue(v));
}

// Each of the four publishers: a try-lock and a copy of what it is offered
// (joint states and commands, three values per joint each; six per
// force-torque sensor; ten per IMU).
void BM_PublishersBaseline(benchmark::State& state)
{
  const std::size_t sizes[] = { 3u * g_counts.joints, 3u * g_counts.joints, 6u * g_counts.forceTorques,
                                10u * g_counts.imus };
  std::mutex locks[4];
  std::vector<double> from[4], to[4];
  for (int i = 0; i < 4; ++i)
  {
    from[i].assign(sizes[i], 1.0);
    to[i].assign(sizes[i], 0.0);
  }
  for (auto _ : state)
    for (int i = 0; i < 4; ++i)
      if (locks[i].try_lock())
      {
        std::copy(from[i].begin(), from[i].end(), to[i].begin());
        benchmark::DoNotOptimize(to[i].data());
        locks[i].unlock();
      }
}

void BM_SharedMemoryBaseline(benchmark::State& state, const RobotCase* robot)
{
  auto& values = g_sharedValues[robot->name];
  if (!values)
    values = std::make_unique<SharedValues>(robot->joints, "/bench/" + robot->name);
  PoseSequence& poses = *g_poses.at(robot->name);
  // Every write stores: the values only grow, from one run to the next too.
  static double v = 0.0;
  for (auto _ : state)
  {
    poses.store();
    values->move(v += 1.0);
  }
}

// The moving sample robot's cycle moves its actuators' and sensors' values in
// their own types.
void BM_MovingBaseline(benchmark::State& state)
{
  SharedMoves& moves = sharedMoves(cycleMoves(), "/bench/moving");
  PoseSequence& poses = *g_poses.at(g_counts.robot);
  static double v = 0.0;
  for (auto _ : state)
  {
    poses.store();
    moves.move(v = nextValue(v));
  }
}

const char* const kMoving = "sample, moving";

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
  for (std::size_t at = urdf.find(from); at != std::string::npos; at = urdf.find(from, at + to.size()))
    urdf.replace(at, from.size(), to);
  return urdf;
}

// Rounds of the cycle and the baseline, each measured in turn with the other.
constexpr int kRounds = 5;

// The parts of the moving sample robot's cycle beside their baselines.
void printParts(const std::map<std::string, double>& times)
{
  auto time = [&times](const std::string& name) {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  };
  const double actuators = time("part/actuators"), transmissions = time("part/transmissions"),
               sensors = time("part/sensors"), publishers = time("part/publishers");
  const struct
  {
    const char* part;
    double ns;
    double baseline;
    const char* against;
  } rows[] = {
    { "actuators", actuators, time("part baseline/actuators"), "their values through shared memory" },
    { "transmissions", transmissions, time("part baseline/transmissions"),
      "sines and cosines of the poses mapped, a new pose each time" },
    { "sensors", sensors, time("part baseline/sensors"), "their values through shared memory" },
    { "publishers", publishers, time("part baseline/publishers"),
      "a try-lock and a copy of their values" },
  };
  std::printf("parts of the cycle on %s (%d actuators, %d transmissions, %d IMUs, %d force-torque sensors):\n",
              kMoving, g_counts.actuators, g_counts.transmissions, g_counts.imus, g_counts.forceTorques);
  for (const auto& row : rows)
    std::printf("  %-13s %8.0f ns  %6.2f x %8.0f ns, %s\n", row.part, row.ns,
                row.baseline > 0 ? row.ns / row.baseline : 0.0, row.baseline, row.against);
}

// Loop period of the deployed loop at rate, from the periods the controllers get.
void measurePeriods(double rate)
{
  using tamo_loop_test_plugins::CycleLog;
  auto deployer = std::make_unique<OCL::DeploymentComponent>("Deployer", "");
  if (!deployer->import("rtt_ros") || !rtt_ros::import("tamo_controller_manager_rtt") || !rtt_ros::import("ocl") ||
      !deployer->loadComponent("orocos_timer", "OCL::TimerComponent") ||
      !deployer->setActivity("orocos_timer", 0.0, 99, ORO_SCHED_RT) ||
      !deployer->getPeer("orocos_timer")->configure() || !deployer->getPeer("orocos_timer")->start() ||
      !deployer->loadComponent("tamo_controller_manager", "TamoControllerManager") ||
      !deployer->connectPorts("orocos_timer", "timer_0", "tamo_controller_manager", "triggerPort") ||
      !deployer->setActivity("tamo_controller_manager", 0.0, 99, ORO_SCHED_RT) ||
      !deployer->getPeer("tamo_controller_manager")->configure() ||
      !deployer->getPeer("tamo_controller_manager")->start())
  {
    std::printf("loop period at %g Hz: deployment failed\n", rate);
    return;
  }
  RTT::OperationCaller<void(int, double)> startTimer(deployer->getPeer("orocos_timer")->getOperation("startTimer"));
  startTimer(0, 1.0 / rate);
  controller_manager_msgs::LoadController load;
  load.request.name = "recorder";
  controller_manager_msgs::SwitchController sw;
  sw.request.start_controllers = { "recorder" };
  sw.request.strictness = 2;
  ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
  if (!ros::service::call("controller_manager/load_controller", load) || !load.response.ok ||
      !ros::service::call("controller_manager/switch_controller", sw) || !sw.response.ok)
  {
    std::printf("loop period at %g Hz: cannot start the recording controller\n", rate);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CycleLog::instance().clear();
  std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
  auto cycles = CycleLog::instance().cycles();
  deployer->kickOutAll();
  deployer.reset();
  ros::param::del("recorder");

  std::vector<double> deviation;
  for (const auto& c : cycles)
    deviation.push_back(std::abs(c.period.toSec() - 1.0 / rate) * 1e6);
  std::sort(deviation.begin(), deviation.end());
  if (deviation.empty())
  {
    std::printf("loop period at %g Hz: no cycles\n", rate);
    return;
  }
  auto at = [&](double q) { return deviation[std::min(deviation.size() - 1, static_cast<size_t>(q * (deviation.size() - 1) + 0.5))]; };
  std::printf("loop period at %4g Hz (nominal %g us), deviation over %zu cycles: p50 %.1f us, p99 %.1f us, max %.1f us\n",
              rate, 1e6 / rate, deviation.size(), at(0.5), at(0.99), deviation.back());
}
}  // namespace

int main(int argc, char** argv)
{
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
  {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      g_seconds = std::atof(argv[i] + 10);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  test_support::QlxCore core;
  test_support::processRosMaster("loop_benchmark");
  ros::AsyncSpinner spinner(1);
  spinner.start();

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
      it = g_robots.erase(it);
    }
  }
  const RobotCase* moving = nullptr;
  for (const auto& robot : g_robots)
    if (robot.name == kMoving)
      moving = &robot;
  if (moving)
  {
    Robot r(moving->urdf);
    g_counts.actuators = static_cast<int>(r.hardware->actuatorCount());
    g_counts.transmissions = static_cast<int>(r.hardware->transmissionCount());
    g_counts.imus = static_cast<int>(r.hardware->imuCount());
    g_counts.forceTorques = static_cast<int>(r.hardware->forceTorqueCount());
    g_counts.joints = moving->joints;
    g_counts.robot = moving->name;
  }
  // Cycle and baseline in turns, five rounds: noise that comes and goes
  // with the machine's other work reaches both.
  for (int round = 0; round < kRounds; ++round)
    for (const auto& robot : g_robots)
    {
      const std::string suffix = "/" + robot.name + "#" + std::to_string(round);
      benchmark::RegisterBenchmark(("cycle" + suffix).c_str(), BM_Cycle, &robot);
      if (&robot == moving)
      {
        benchmark::RegisterBenchmark(("shm_baseline" + suffix).c_str(), BM_MovingBaseline);
        benchmark::RegisterBenchmark(("actuator_baseline" + suffix).c_str(), BM_ActuatorsBaseline);
      }
      else
        benchmark::RegisterBenchmark(("shm_baseline" + suffix).c_str(), BM_SharedMemoryBaseline, &robot);
    }
  if (moving)
  {
    // Medians of five runs each.
    std::vector<benchmark::internal::Benchmark*> parts;
    for (Part part : { Actuators, Transmissions, Sensors, Publishers })
      parts.push_back(
          benchmark::RegisterBenchmark((std::string("part/") + kPartNames[part]).c_str(), BM_Part, moving, part));
    parts.push_back(benchmark::RegisterBenchmark("part baseline/actuators", BM_ActuatorsBaseline));
    parts.push_back(benchmark::RegisterBenchmark("part baseline/transmissions", BM_TransmissionsBaseline));
    parts.push_back(benchmark::RegisterBenchmark("part baseline/sensors", BM_SensorsBaseline));
    parts.push_back(benchmark::RegisterBenchmark("part baseline/publishers", BM_PublishersBaseline));
    for (auto* part : parts)
      part->Repetitions(5)->ReportAggregatesOnly(true);
  }
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& robot : g_robots)
  {
    const auto r = test_support::roundsOf(reporter, "cycle/" + robot.name, "shm_baseline/" + robot.name, kRounds);
    if (r.count > 0)
      std::printf("cycle on %-14s: %.0f ns, %.2f x the shared-memory baseline (%.0f ns; rounds %.2f to %.2f x; goal: "
                  "at most %d x); a new pose in %zu joint-angle fields before each\n",
                  robot.name.c_str(), r.first, r.ratio, r.second, r.lowest, r.highest, &robot == moving ? 5 : 10,
                  g_poses.at(robot.name)->fields());
  }
  if (moving)
  {
    const MoveCounts m = cycleMoves();
    std::printf("  the %s baseline moves the cycle's %d values: %d float32 read and %d written, %d int16 read, "
                "%d float64 written; the others move six float64 values per joint\n",
                kMoving, m.values(), m.floatReads, m.floatWrites, m.shortReads, m.doubleWrites);
    const auto r =
        test_support::roundsOf(reporter, "cycle/" + moving->name, "actuator_baseline/" + moving->name, kRounds);
    if (r.count > 0)
      std::printf("  against its actuators' %d values alone (%.0f ns): %.2f x (rounds %.2f to %.2f x)\n",
                  actuatorMoves().values(), r.second, r.ratio, r.lowest, r.highest);
  }
  if (moving)
  {
    // The parts ran repeatedly: their medians.
    std::map<std::string, double> times = reporter.perIteration;
    for (const auto& median : reporter.medianTime)
      times[median.first] = median.second;
    printParts(times);
  }

  if (!g_robots.empty())
  {
    std::printf("loop period on the %s robot:\n", g_robots.front().name.c_str());
    ros::param::set("robot_description", g_robots.front().urdf);
    for (double rate : { 500.0, 1000.0 })
      measurePeriods(rate);
  }
  g_sharedMoves.clear();
  g_sharedValues.clear();
  g_poses.clear();
  spinner.stop();
  ros::shutdown();
  return 0;
}
