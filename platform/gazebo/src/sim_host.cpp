// sim_host: the simulator host. Loads a robot description into a world,
// loads the model plug-ins it names, and steps the world, publishing the
// simulated time on "/clock".
#include "sim_loop.hh"

#include <tamo_logger_services/LoggerServices.h>
#include <tamo_robot_interface/RosProgramStop.h>
#include <tamo_supervision/ProgramStop.h>
#include <tamo_description_check/DescriptionCheck.h>
#include <tamo_description_check/RegularFile.h>

#include <gazebo/common/Events.hh>
#include <gazebo/common/Exception.hh>
#include <gazebo/physics/physics.hh>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <boost/program_options.hpp>

#include <sdf/Element.hh>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

namespace po = boost::program_options;
using robot_hardware_interface::RosProgramStop;
using tamo_supervision::ProgramStop;

namespace
{

const char* const usage =
    "Usage: rosrun gazebo sim_host [options]\n"
    "\n"
    "The simulator host: puts the robot description into a world (gravity, the\n"
    "root link fixed to the world unless the description joins it to a link\n"
    "\"world\" itself), loads the model plug-ins that its <gazebo><plugin\n"
    "filename=... name=...> entries name (searched in GAZEBO_PLUGIN_PATH,\n"
    "LD_LIBRARY_PATH and the lib folders of CMAKE_PREFIX_PATH), calls their Load\n"
    "and Init, then steps: advance the simulated time, publish it on /clock,\n"
    "run the world-update-begin callbacks, step the physics, update the sensors.\n"
    "Once the world and its plug-ins are loaded it sets /use_sim_time to true.\n"
    "SIGINT or SIGTERM stops it cleanly (status 0), also while it loads; a\n"
    "description it cannot use (larger than 16 MiB, nested more than 100 levels\n"
    "deep, joints that form no tree or one more than 1000 joints deep, not a\n"
    "regular file, refused by urdfdom (with urdfdom's reason; but a <limit>\n"
    "without effort or velocity, which urdfdom needs, is simulated without that\n"
    "limit), a number urdfdom cannot read or the physics engine cannot take, a\n"
    "joint that moves no inertia: each named, on one line, control characters\n"
    "of a quoted value shown escaped as \\r, \\n, \\t), a\n"
    "simulation that diverges (after a step, a joint's position beyond 1e9 m or\n"
    "rad, its velocity beyond 1e6 m/s or rad/s, or a body's pose beyond 1e9 m or\n"
    "not finite: the joint or link, the step, what drives the joint (a plug-in's\n"
    "position controller gains or efforts, and its effort limit) and the links\n"
    "to look at named, before any plug-in sees the state), a plug-in that cannot\n"
    "be loaded, an exception from a plug-in (the model plug-in's stop of a joint\n"
    "beyond its pushrods' reach, say), or another node that registers under its\n"
    "ROS name ends it with a message and status 1; bad options with 2.\n"
    "\n"
    "Options";

// What the options and the description may be.
constexpr std::size_t kMaxDescriptionBytes = 16u << 20;  // a robot description, from a file or the parameter
constexpr double kMinStep = 1e-6;                        // s: the simulated clock counts nanoseconds
constexpr double kMaxStep = 0.1;                         // s
constexpr double kMinRate = 1.0;                         // Hz
constexpr double kMaxRate = 100000.0;                    // Hz

const char* const kStoppedWhileLoading = "sim_host: stopped by signal while loading";

// One line to stderr in one write: the launch's programs share the terminal,
// and a line written piecemeal can take another program's line inside it.
// Control characters that a description's names or values bring in are
// shown escaped, so that it stays one line.
void printLine(const std::string& line) { std::cerr << tamo_description_check::printable(line) + "\n"; }

// A failure, unless a stop was requested: then it is part of that stop (a
// terminal's Ctrl-C also stops the QLXCore and the ROS master).
int fail(const std::string& message)
{
  if (ProgramStop::requested())
  {
    printLine(kStoppedWhileLoading);
    return 0;
  }
  printLine("sim_host: " + message);
  return 1;
}

// Puts the description into the world. The physics engine builds a model in
// one call, which takes seconds for a large description, so the build runs on
// a thread of its own; a stop meanwhile ends the process at once, leaving the
// build to end with it: no destructor runs against a half-built world, and
// nothing of the process outside it needs undoing yet (its ROS node has not
// registered, no plug-in is loaded).
gazebo::physics::ModelPtr buildModel(gazebo::physics::World& world, const std::string& urdf)
{
  auto build = std::async(std::launch::async, [&world, &urdf] { return world.InsertModelUrdf(urdf); });
  while (build.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
  {
    if (ProgramStop::requested())
    {
      // Through stdio: the world quiets std::cerr for moments while it builds.
      std::fprintf(stderr, "%s\n", kStoppedWhileLoading);
      std::fflush(nullptr);
      ::_exit(0);
    }
  }
  return build.get();
}

// Names the parameter that holds the world's description in every model
// plug-in's SDF element (`robotParam`, as a world names it for a ROS control
// plug-in), so that the plug-ins build the robot the world was built from.
// Empty, or why not: a plug-in entry that names another parameter.
std::string nameDescriptionParam(const gazebo::physics::Model& model, const std::string& param,
                                 const std::string& source)
{
  for (const auto& entry : model.GetPluginEntries())
  {
    if (!entry.sdf->HasElement("robotParam"))
    {
      auto element = std::make_shared<sdf::Element>();
      element->SetName("robotParam");
      element->AddValue("string", param, false);
      element->SetParent(entry.sdf);
      entry.sdf->InsertElement(element);
      continue;
    }
    const std::string named = entry.sdf->Get<std::string>("robotParam");
    std::string resolved = named;
    try
    {
      resolved = ros::names::resolve(named);
    }
    catch (const ros::InvalidNameException&)
    {
    }
    if (resolved != param)
      return "model plug-in \"" + entry.name + "\" reads the robot description from the parameter \"" + named +
             "\" (its robotParam), but the world is built from " + source +
             "; remove its robotParam or load the world from that parameter";
  }
  return "";
}

int badOption(const std::string& message)
{
  printLine("sim_host: " + message + " (see --help)");
  return 2;
}

// Why the description must not be read, empty when it may be: the size bound
// and the check that every reader of a description applies.
std::string descriptionProblem(const std::string& urdf)
{
  if (urdf.size() > kMaxDescriptionBytes)
    return "the robot description is larger than " + std::to_string(kMaxDescriptionBytes) + " bytes";
  return tamo_description_check::descriptionProblem(urdf);
}

// A whole number from 1 to 2^63 - 1, written in decimal digits alone.
bool parseCount(const std::string& text, uint64_t& out)
{
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long v = std::stoull(text);
  if (v < 1 || v > static_cast<unsigned long long>(INT64_MAX))
    return false;
  out = v;
  return true;
}

// ROS shut this process's node down (another node registered under its name;
// rosnode kill): the host shuts ROS down only when it ends.
bool nodeShutDown() { return ros::isShuttingDown(); }

// Stops the stepping on a stop request or when the node is shut down, and
// tells the plug-ins through Gazebo's sigInt event, from a thread of its own
// (a step may be waiting inside a plug-in when it comes), until destroyed.
class StopNotice
{
public:
  explicit StopNotice(std::atomic<bool>& stop)
    : thread_([this, &stop] {
        while (!done_.load() && !ProgramStop::requested() && !nodeShutDown())
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done_.load())
        {
          stop.store(true);
          gazebo::event::Events::sigInt();
        }
      })
  {
  }
  ~StopNotice()
  {
    done_.store(true);
    thread_.join();
  }
  StopNotice(const StopNotice&) = delete;
  StopNotice& operator=(const StopNotice&) = delete;

private:
  std::atomic<bool> done_{ false };
  std::thread thread_;
};
}  // namespace

int main(int argc, char** argv)
{
  RosProgramStop::install(false);
  // roslaunch appends __name:=, __log:= and remappings; ros::init takes them out.
  try
  {
    ros::init(argc, argv, "gazebo", ros::init_options::NoSigintHandler);
  }
  catch (const ros::Exception& e)  // an invalid node name, namespace or remapping
  {
    printLine(std::string("sim_host: invalid ROS argument: ") + e.what() + " (see --help)");
    return 2;
  }

  po::options_description desc(usage);
  std::string file, param, stepsText;
  double step = 0.001, rate = 1000.0, seconds = 0.0, resetAt = -1.0;
  uint64_t steps = 0;
  desc.add_options()("help,h", "show this help and exit")(
      "file,f", po::value<std::string>(&file),
      "read the robot description from this URDF file (a regular file of at most 16 MiB) instead of the ROS "
      "parameter; the model plug-ins read it from the private parameter ~robot_description, which the host sets")(
      "param", po::value<std::string>(&param)->default_value("/robot_description"),
      "ROS parameter that holds the robot description (at most 16 MiB), for the world and its model plug-ins")(
      "step", po::value<double>(&step)->default_value(0.001, "0.001"), "simulated seconds per step, from 1e-6 to 0.1")(
      "rate", po::value<double>(&rate)->default_value(1000.0, "1000"),
      "real-time update rate, steps per wall-clock second, from 1 to 100000")(
      "fast", "do not pace to the real-time update rate (plug-ins still see the rate)")(
      "steps", po::value<std::string>(&stepsText), "stop after this many steps (a whole number, at least 1)")(
      "seconds", po::value<double>(&seconds), "stop after this many simulated seconds (more than 0)")(
      "reset-at", po::value<double>(&resetAt),
      "reset the world once, when the simulated time reaches this many seconds (plug-ins' Reset, time back to 0)")(
      "no-plugins", "load no model plug-in (the description's entries are listed and skipped)");
  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(argc, argv).options(desc).run(), vm);
    po::notify(vm);
  }
  catch (const std::exception& e)
  {
    printLine(std::string("sim_host: ") + e.what() + " (see --help)");
    return 2;
  }
  if (vm.count("help"))
  {
    std::cout << desc << std::endl;
    return 0;
  }
  // Each bound written so that NaN fails it too.
  if (!(step >= kMinStep && step <= kMaxStep))
    return badOption("--step must be from 1e-6 to 0.1 simulated seconds");
  if (!(rate >= kMinRate && rate <= kMaxRate))
    return badOption("--rate must be from 1 to 100000 steps per second (--fast does not pace)");
  if (vm.count("steps") && !parseCount(stepsText, steps))
    return badOption("--steps must be a whole number of steps, at least 1");
  if (vm.count("seconds") && !(seconds > 0.0 && std::isfinite(seconds)))
    return badOption("--seconds must be a finite number of simulated seconds above 0");
  if (vm.count("reset-at") && !(resetAt >= 0.0 && std::isfinite(resetAt)))
    return badOption("--reset-at must be a finite number of simulated seconds, not negative");
  std::string nameError;
  if (param.empty())
    return badOption("--param needs a ROS parameter name");
  if (!ros::names::validate(param, nameError))
    return badOption("--param \"" + param + "\" is no ROS parameter name: " + nameError);

  std::string urdf;
  if (!file.empty())
  {
    std::string reason;
    if (!tamo_description_check::readRegularFile(file, kMaxDescriptionBytes, urdf, reason))
      return fail("cannot read the robot description file \"" + file + "\": " + reason);
    const std::string refused = descriptionProblem(urdf);
    if (!refused.empty())
      return fail("\"" + file + "\": " + refused);
  }

  if (!ros::master::check())
    return fail("no ROS master at " + ros::master::getURI() + "; start roscore first");
  if (file.empty())
  {
    if (!ros::param::get(param, urdf))
      return fail("the ROS parameter \"" + param + "\" holds no robot description; load one or use --file");
    const std::string refused = descriptionProblem(urdf);
    if (!refused.empty())
      return fail("the ROS parameter \"" + param + "\": " + refused);
  }
  if (ProgramStop::requested())
    return fail("");
  // Where the model plug-ins read the description (their SDF's robotParam).
  const std::string descriptionParam = ros::names::resolve(file.empty() ? param : "~robot_description");
  const std::string descriptionSource =
      file.empty() ? "the parameter \"" + descriptionParam + "\"" : "the file \"" + file + "\"";

  gazebo::physics::WorldPtr world = gazebo::physics::create_world("default");
  std::atomic<bool> stopStepping{ false };
  int status = 0;
  try
  {
    world->GetPhysicsEngine()->SetMaxStepSize(step);
    world->GetPhysicsEngine()->SetRealTimeUpdateRate(rate);
    gazebo::physics::ModelPtr model = buildModel(*world, urdf);

    // Connected first, so it runs before every plug-in's callback. The
    // publisher is made once the plug-ins are: the host's node registers
    // only after they were (a plug-in may refuse a second simulator, whose
    // registration would already shut the running one's node down).
    rosgraph_msgs::Clock tick;
    ros::Publisher clock;
    auto clockConnection = gazebo::event::Events::ConnectWorldUpdateBegin([&](const gazebo::common::UpdateInfo& info) {
      tick.clock = ros::Time(info.simTime.sec, info.simTime.nsec);
      ros::Time::setNow(tick.clock);
      clock.publish(tick);
    });
    // This process's ROS time is the simulated time from here on.
    ros::Time::setNow(ros::Time(0, 0));

    // Told of a stop or a lost node from here on, also while they load.
    StopNotice notice(stopStepping);
    if (vm.count("no-plugins"))
    {
      for (const auto& entry : model->GetPluginEntries())
        printLine("sim_host: skipping model plug-in \"" + entry.name + "\" (" + entry.filename + ")");
    }
    else
    {
      const std::string conflict = nameDescriptionParam(*model, descriptionParam, descriptionSource);
      if (!conflict.empty())
        throw std::runtime_error(conflict);
      if (!file.empty())
        ros::param::set(descriptionParam, urdf);
      model->LoadPlugins();
    }
    if (ProgramStop::requested())
      throw std::runtime_error("stopped while loading");
    ros::NodeHandle nh;
    RosProgramStop::watchRosShutdown();
    tamo_logger_services::advertiseLoggerServices();
    clock = nh.advertise<rosgraph_msgs::Clock>("/clock", 10);
    ros::Time::setNow(ros::Time(0, 0));
    clock.publish(tick);
    world->Init();
    // Only a world that loaded, with its plug-ins, tells the other nodes to
    // follow its clock; a host that failed leaves the parameter as it was.
    if (!ProgramStop::requested())
      ros::param::set("/use_sim_time", true);
    ProgramStop::started();

    gazebo::SimLoopOptions loop;
    loop.maxSteps = steps;
    loop.maxSimSeconds = seconds;
    loop.paced = !vm.count("fast");
    loop.resetAtSeconds = resetAt;
    const gazebo::SimLoopResult result = gazebo::runSimLoop(*world, loop, stopStepping);
    std::ostringstream summary;
    summary << "sim_host: " << result.steps << " steps, " << result.simSeconds << " simulated seconds in "
            << result.wallSeconds << " s (real-time factor "
            << (result.wallSeconds > 0 ? result.simSeconds / result.wallSeconds : 0.0) << ")"
            << (ProgramStop::requested() ? ", stopped by signal" : "");
    printLine(summary.str());
    // Without its node the host would step on with no /clock: another node
    // of its name is a failure, a shutdown asked for (rosnode kill) a stop.
    if (!ProgramStop::requested() && nodeShutDown())
    {
      const std::string reason = RosProgramStop::rosShutdownReason();
      const std::string cause =
          " (" + (reason.empty() ? std::string("no reason given") : reason) + "); stopped stepping";
      if (RosProgramStop::nodeReplaced())
        status = fail("ROS shut the node " + ros::this_node::getName() +
                      " down: another node registered under its name" + cause);
      else
        printLine("sim_host: ROS shut the node " + ros::this_node::getName() + " down" + cause);
    }
    gazebo::event::Events::DisconnectWorldUpdateBegin(clockConnection);
  }
  catch (const std::exception& e)
  {
    status = fail(e.what());
  }
  catch (...)
  {
    status = fail("a plug-in raised an exception that is not a std::exception");
  }
  try
  {
    world->Fini();
  }
  catch (const std::exception& e)
  {
    status = fail(std::string("while shutting down: ") + e.what());
  }
  world.reset();
  ros::shutdown();
  return status;
}
