#ifndef TAMO_GAZEBO_SHARED_MEMORY_SIM_INTERFACE_PLUGIN_H
#define TAMO_GAZEBO_SHARED_MEMORY_SIM_INTERFACE_PLUGIN_H

#include <tamo_gazebo/RobotSimInterface.h>
#include <tamo_gazebo/SimForceTorqueSensorInterface.h>
#include <tamo_gazebo/SimImuSensorInterface.h>
#include <tamo_supervision/CoreClaim.h>
#include <tamo_supervision/CoreWatch.h>

#include <gazebo/common/Event.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/math/Quaternion.hh>
#include <gazebo/physics/PhysicsTypes.hh>
#include <gazebo/sensors/SensorTypes.hh>
#include <quillex/QLXClient.h>
#include <robot_variables/QlxVariableFactory.h>
#include <robot_variables/RobotVariable.h>
#include <ros/node_handle.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamo_gazebo
{
/** \brief The model plug-in that plays the robot's hardware in simulation.
 *
 * Life cycle (Gazebo's main thread, except Update):
 * - construction (`RegisterPlugin`): a client of the local QLXCore
 *   (QLX::localCoreUri()), the core's "simulator" claim (one simulator steps
 *   a core, tamo_supervision::CoreClaim; held until destruction), a
 *   variable factory on it, and the step trigger
 *   "/sim/trigger/update_trigger" (int16, created or attached);
 * - Load: ROS (node "shared_memory_sim_interface" when the host has not
 *   started it), the ROS parameter that holds the robot description (the SDF
 *   parameter `robotParam`, "/robot_description" by default; the simulator
 *   host names the one it built the world from), the RobotSimInterface over
 *   the model, the Gazebo IMU and force-torque sensors that the description
 *   gives a node path (adopted, one shared-memory writer each), the
 *   world-update connection, and the handshake rate from the SDF parameter
 *   `updateRateHz`;
 * - Init: the robot interface from that parameter, a first read, the trigger
 *   set to 0 and the start time taken;
 * - Reset: one read;
 * - Update, in the world-update thread, once per step at simulated time t:
 *   the robot interface reads and writes at t, the world's own time (in
 *   the host's process ROS time can lag it);
 *
 * | # | what                                                                     | when                          |
 * |---|--------------------------------------------------------------------------|-------------------------------|
 * | 1 | wait until every adopted sensor updated within the last period (≤ 100 × 10 µs) | due step                |
 * | 2 | IMU copies: offset × orientation, rates and accelerations as measured     | every step                    |
 * | 3 | force-torque copies                                                      | every step                    |
 * | 4 | robot interface read                                                     | every step                    |
 * | 5 | wait for a positive trigger (10 µs polls, given up 200000 µs after the wait began, on the monotonic clock), then set it to 0 | due step |
 * | 6 | robot interface write                                                    | every step                    |
 *
 * A step is due when a handshake period is set, t − start time > 30.0 s and
 * a control cycle of the loop falls due at it: the loop's timer fires on the
 * first simulated time at or past each multiple of the period (counted from
 * simulated time 0 in whole nanoseconds), so the due steps are the first
 * steps at or past those multiples. Where the period is a whole number N of
 * steps (N = ⌊period / step size⌋), every N-th step waits, at the multiples
 * themselves; otherwise cycles of N and N + 1 steps alternate, each within
 * one step of the period. The loop, whose step-trigger component writes 1 on
 * every heart beat, thus cycles exactly once per period, on the step that
 * waits for it.
 *
 * A handshake rate that is not finite and positive, or whose period is
 * longer than 1e9 s, disables the handshake; a period shorter than a step
 * makes every step due; each is logged. Trigger
 * time-outs and sensor waits that ran out are counted and logged with their
 * count, at most once per second each.
 *
 * From Init on, a tamo_supervision::CoreWatch checks on the wall
 * clock that the QLXCore still serves this process's shared memory; once it
 * does not, no step touches that memory. A loss that comes with a stop of
 * the host (Gazebo's sigInt event, then or within the watch's grace: the
 * whole system stops, its core a moment first) ends there. Otherwise Update
 * throws QLX::QLXException "Shared memory is no longer served: <cause>.
 * Stopping the simulation." instead of stepping on memory that no other
 * process sees, and the simulator host ends with it. A stop request also
 * ends a trigger wait at once, without a time-out.
 *
 * Every value it writes is finite: a sensor value that is not (as the
 * float32 its field holds) makes Update throw std::runtime_error, naming the
 * sensor, the field and the simulated time, before that sensor's values are
 * written; an actuator state value that is not makes the robot interface's
 * read throw (a joint beyond its pushrods' reach, see RobotSimInterface).
 * The simulator host ends with that line.
 *
 * An IMU's offset is L × M: the world rotation of its parent link at load
 * time (L) times its mounting rotation from `imuTransform` (M); the copied
 * orientation is offset × the sensor's orientation.
 */
class SharedMemorySimInterfacePlugin : public gazebo::ModelPlugin
{
public:
  /** \brief The ROS parameter that holds the robot description, unless the
   *  SDF parameter `robotParam` names another. */
  static constexpr const char* kDefaultRobotParam = "/robot_description";
  /** \brief Name of the int16 step trigger in shared memory. */
  static constexpr const char* kTriggerName = "/sim/trigger/update_trigger";
  /** \brief Name of the float64 in which the real-time loop announces its
   *  rate (Hz; 0 or less: none announced). */
  static constexpr const char* kLoopRateName = "/sim/trigger/loop_rate";
  /** \brief Simulated seconds after Init during which no step waits. */
  static constexpr double kSettlingSeconds = 30.0;
  /** \brief Poll interval of both waits, microseconds. */
  static constexpr int kPollMicroseconds = 10;
  /** \brief Microseconds of the monotonic clock after which the trigger wait
   *  gives up. */
  static constexpr int kTriggerTimeoutMicroseconds = 200000;
  /** \brief Sleeps the sensor wait may take per due step. */
  static constexpr int kSensorWaitSleeps = 100;
  /** \brief Wall-clock time without a beat after which the loop counts as
   *  quiet when the lock step begins. */
  static constexpr std::chrono::milliseconds kQuietBeforeLockStep{ 100 };
  /** \brief Longest handshake period, seconds (as the loop's timer takes). */
  static constexpr double kMaxPeriodSeconds = 1e9;

  /** \throw tamo_supervision::CoreClaimHeld, naming it, when another
   *  simulator runs on the core; QLX::QLXException, or the transport's
   *  error, when the claim or the trigger can be neither created nor
   *  attached. */
  SharedMemorySimInterfacePlugin();
  ~SharedMemorySimInterfacePlugin() override;

  void Load(boost::shared_ptr<gazebo::physics::Model> model, std::shared_ptr<sdf::Element> sdf) override;
  /** \throw QLX::QLXException "Fatal QLXException encountered while initializing the RobotInterface for
   *         sim: ..." (also when the robot interface does not initialise) or "Fatal
   *         HardwareInterfaceException encountered while initailizing the RobotInterface for sim: ...";
   *         other exceptions pass unchanged. */
  void Init() override;
  void Reset() override;

  /** \brief One world step (see the class comment). */
  void Update();
  /** \brief Fills the IMU nodes, force-torque nodes and IMU offsets tables
   *  from the robot description parameter (see tamo_gazebo::findUrdfSensors). */
  void findUrdfSensors();

  /** \brief Trigger waits that ran out since construction. */
  std::uint64_t handshakeTimeouts() const { return handshakeTimeouts_; }
  /** \brief Sensor waits that ran out since construction. */
  std::uint64_t sensorWaitTimeouts() const { return sensorWaitTimeouts_; }

  /** \brief Whether the values written are checked (on unless turned off,
   *  which only a measurement of the check's cost does); after Load. */
  void setWrittenValueCheck(bool on);

protected:
  /** \brief Whether a control cycle of the loop falls due at the step of
   *  simulated time t (after Load, with a handshake period set). */
  bool loopCycleDue(const gazebo::common::Time& t) const;
  /** \brief Step 1: the sensor wait at simulated time t. */
  void waitForSensors(const gazebo::common::Time& t);
  /** \brief Step 5.1: polls the trigger until it is positive, until
   *  kTriggerTimeoutMicroseconds have passed on the monotonic clock, until
   *  the core is lost or until the host is asked to stop, then sets it to 0.
   *  \return the number of sleeps taken. */
  int waitForTrigger();
  /** \brief On the last step of a settling, and after the first wait past
   *  a time-out (or past a settling whose last step was skipped): takes the
   *  beats of the loop's cycles still running until the loop has been quiet
   *  for kQuietBeforeLockStep (at most kTriggerTimeoutMicroseconds). */
  void takeLateBeats();
  /** \brief The core is lost or the host is asked to stop. */
  bool stopping() const;
  /** \brief A wait that ran out: warned of (rate-limited), but for one
   *  after the loop ended (warned once, and not when the host's stop
   *  follows within tamo_supervision::CoreWatch::kStopGrace). */
  void noteTimeout();
  /** \brief Whether the loop that beat has ended: it took back the rate it
   *  announced, or no loop holds this core's loop claim (false when that
   *  cannot be told). */
  bool loopEnded() const;
  /** \brief Waits up to tamo_supervision::CoreWatch::kStopGrace for a stop;
   *  true when one came. */
  bool stopFollows() const;
  /** \brief Warns once of a loop that announced a rate whose period is not
   *  the handshake's. */
  void checkLoopRate();
  /** \brief Throws QLX::QLXException with the cause once the core's loss
   *  is known to be a failure. */
  void throwIfCoreLost() const;
  /** \brief With the core lost: waits until the loss is known to be a
   *  failure (and throws) or part of a stop request (and returns). */
  void settleCoreLoss() const;

  std::shared_ptr<QLX::QLXClient> client;
  std::shared_ptr<robot_variable_qlx::QlxVariableFactory> variableFactory;
  std::unique_ptr<RobotSimInterface> robotSimInterface;
  boost::shared_ptr<gazebo::event::Connection> updateConnection;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
  boost::shared_ptr<gazebo::physics::Model> model;
  std::map<std::string, std::shared_ptr<gazebo::sensors::ImuSensor>> imuSensors;
  std::map<std::string, SimImuSensorInterface> imuWriters;
  std::map<std::string, std::string> imuNodes;
  std::map<std::string, std::string> forceTorqueNodes;
  std::map<std::string, std::shared_ptr<gazebo::sensors::ForceTorqueSensor>> forceTorqueSensors;
  std::map<std::string, SimForceTorqueSensorInterface> forceTorqueWriters;
  std::map<std::string, gazebo::math::Quaternion> imuOffsets;
  std::vector<std::shared_ptr<gazebo::sensors::Sensor>> adoptedSensors;
  // Seconds; 0: no handshake.
  double period = 0.0;
  // Hz.
  double realTimeUpdateRate = 0.0;
  // Simulated seconds.
  double startTime = 0.0;
  std::uint32_t stepCounter = 0;
  // Whole steps per handshake period, at least 1 whenever period is not 0.
  std::uint32_t stepsPerHandshake = 0;
  std::shared_ptr<robot_variable::RobotVariable<short>> stepTrigger;

private:
  // Logs "<what>; <count> so far" at most once per second.
  struct RateLimitedCount
  {
    void note(std::uint64_t& count, const std::string& what);
    std::chrono::steady_clock::time_point lastLog{};
    std::uint64_t loggedCount = 0;
  };

  // The ROS parameter that holds the robot description, set by Load.
  std::string robotParam_ = kDefaultRobotParam;
  // The handshake period and the step size in nanoseconds, from Load.
  std::int64_t periodNs_ = 0;
  std::int64_t stepNs_ = 0;
  gazebo::common::Time stepTime_;
  // The next wait that takes a beat begins the lock step (after Init, a
  // reset or a time-out).
  bool resync_ = true;
  // A beat was taken since construction; the loop that gave it ended.
  bool loopSeen_ = false;
  bool loopGone_ = false;
  // The rate the loop announces, and the last one warned of.
  std::shared_ptr<robot_variable::RobotVariable<double>> loopRate_;
  double warnedLoopRate_ = 0.0;
  // A loop announced a rate since construction.
  bool loopAnnounced_ = false;
  std::uint64_t handshakeTimeouts_ = 0;
  std::uint64_t sensorWaitTimeouts_ = 0;
  RateLimitedCount handshakeTimeoutLog_;
  RateLimitedCount sensorWaitLog_;
  bool checkWritten_ = true;
  // Set by Gazebo's sigInt event: the host is stopping.
  std::atomic<bool> stopRequested_{ false };
  boost::shared_ptr<gazebo::event::Connection> sigIntConnection_;
  // Started by Init; declared after the client, so that it goes first.
  std::unique_ptr<tamo_supervision::CoreWatch> coreWatch_;
  std::unique_ptr<tamo_supervision::CoreClaim> claim_;
};

}  // namespace tamo_gazebo

#endif
