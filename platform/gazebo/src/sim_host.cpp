// sim_host: the simulator host. Loads a robot description into a world,
// loads the model plug-ins it names, and steps the world, publishing the
// simulated time on "/clock".
#include "sim_loop.hh"

#include <gazebo/common/Events.hh>
#include <gazebo/common/Exception.hh>
#include <gazebo/physics/physics.hh>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <boost/program_options.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace po = boost::program_options;

namespace
{
std::atomic<bool> stopRequested{ false };

void onSignal(int) { stopRequested.store(true); }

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
    "SIGINT or SIGTERM stops it cleanly (status 0);\n"
    "a description it cannot use, a plug-in that cannot be loaded or an exception\n"
    "from a plug-in ends it with a message and status 1; bad options with 2.\n"
    "\n"
    "Options";

int fail(const std::string& message)
{
  std::cerr << "sim_host: " << message << std::endl;
  return 1;
}

// Tells the plug-ins of a stop request through Gazebo's sigInt event, from a
// thread of its own (a step may be waiting inside a plug-in when it comes),
// until destroyed.
class StopNotice
{
public:
  explicit StopNotice(const std::atomic<bool>& stop)
    : thread_([this, &stop] {
      while (!done_.load() && !stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stop.load())
        gazebo::event::Events::sigInt();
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
  // roslaunch appends __name:=, __log:= and remappings; ros::init takes them out.
  ros::init(argc, argv, "gazebo", ros::init_options::NoSigintHandler);

  po::options_description desc(usage);
  std::string file, param;
  double step = 0.001, rate = 1000.0, seconds = 0.0, resetAt = -1.0;
  uint64_t steps = 0;
  desc.add_options()
    ("help,h", "show this help and exit")
    ("file,f", po::value<std::string>(&file), "read the robot description from this URDF file instead of the ROS parameter")
    ("param", po::value<std::string>(&param)->default_value("/robot_description"), "ROS parameter that holds the robot description")
    ("step", po::value<double>(&step)->default_value(0.001, "0.001"), "simulated seconds per step")
    ("rate", po::value<double>(&rate)->default_value(1000.0, "1000"), "real-time update rate, steps per wall-clock second (0: as fast as possible)")
    ("fast", "do not pace to the real-time update rate (plug-ins still see the rate)")
    ("steps", po::value<uint64_t>(&steps), "stop after this many steps")
    ("seconds", po::value<double>(&seconds), "stop after this many simulated seconds")
    ("reset-at", po::value<double>(&resetAt), "reset the world once, when the simulated time reaches this many seconds (plug-ins' Reset, time back to 0)")
    ("no-plugins", "load no model plug-in (the description's entries are listed and skipped)");
  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(argc, argv).options(desc).run(), vm);
    po::notify(vm);
  }
  catch (const std::exception& e)
  {
    std::cerr << "sim_host: " << e.what() << " (see --help)" << std::endl;
    return 2;
  }
  if (vm.count("help"))
  {
    std::cout << desc << std::endl;
    return 0;
  }
  if (!(step > 0.0) || !std::isfinite(step) || !(rate >= 0.0) || !std::isfinite(rate) ||
      (vm.count("seconds") && !(seconds > 0.0)) || (vm.count("reset-at") && !(resetAt >= 0.0)))
  {
    std::cerr << "sim_host: --step must be positive, --rate 0 or positive, --seconds positive and --reset-at not "
                 "negative (see --help)"
              << std::endl;
    return 2;
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::string urdf;
  if (!file.empty())
  {
    std::ifstream in(file);
    if (!in)
      return fail("cannot read the robot description file \"" + file + "\"");
    std::stringstream text;
    text << in.rdbuf();
    urdf = text.str();
  }

  if (!ros::master::check())
    return fail("no ROS master at " + ros::master::getURI() + "; start roscore first");
  if (file.empty() && !ros::param::get(param, urdf))
    return fail("the ROS parameter \"" + param + "\" holds no robot description; load one or use --file");

  ros::NodeHandle nh;
  ros::Publisher clock = nh.advertise<rosgraph_msgs::Clock>("/clock", 10);

  gazebo::physics::WorldPtr world = gazebo::physics::create_world("default");
  int status = 0;
  try
  {
    world->GetPhysicsEngine()->SetMaxStepSize(step);
    world->GetPhysicsEngine()->SetRealTimeUpdateRate(rate);
    gazebo::physics::ModelPtr model = world->InsertModelUrdf(urdf);

    // Connected first, so it runs before every plug-in's callback.
    rosgraph_msgs::Clock tick;
    auto clockConnection = gazebo::event::Events::ConnectWorldUpdateBegin([&](const gazebo::common::UpdateInfo& info) {
      tick.clock = ros::Time(info.simTime.sec, info.simTime.nsec);
      ros::Time::setNow(tick.clock);
      clock.publish(tick);
    });
    // This process's ROS time is the simulated time from here on.
    ros::Time::setNow(ros::Time(0, 0));
    clock.publish(tick);

    if (vm.count("no-plugins"))
    {
      for (const auto& entry : model->GetPluginEntries())
        std::cerr << "sim_host: skipping model plug-in \"" << entry.name << "\" (" << entry.filename << ")" << std::endl;
    }
    else
    {
      model->LoadPlugins();
    }
    world->Init();
    // Only a world that loaded, with its plug-ins, tells the other nodes to
    // follow its clock; a host that failed leaves the parameter as it was.
    ros::param::set("/use_sim_time", true);

    gazebo::SimLoopOptions loop;
    loop.maxSteps = steps;
    loop.maxSimSeconds = seconds;
    loop.paced = !vm.count("fast");
    loop.resetAtSeconds = resetAt;
    gazebo::SimLoopResult result;
    {
      StopNotice notice(stopRequested);
      result = gazebo::runSimLoop(*world, loop, stopRequested);
    }
    std::cerr << "sim_host: " << result.steps << " steps, " << result.simSeconds << " simulated seconds in "
              << result.wallSeconds << " s (real-time factor "
              << (result.wallSeconds > 0 ? result.simSeconds / result.wallSeconds : 0.0) << ")"
              << (result.stoppedBySignal ? ", stopped by signal" : "") << std::endl;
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
