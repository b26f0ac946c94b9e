// The simulator host as a process: plug-in life cycle, /clock, reset, errors, stop.
#include <test_support/description_slips.h>
#include <test_support/eventually.h>
#include <test_support/logger_services.h>
#include <test_support/nested_elements.h>
#include <test_support/process.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using test_support::ChildProcess;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace
{

std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// A one-joint robot whose description names the recording plug-in.
std::string writeRobot(const TempDir& dir, const std::string& pluginFile, const std::string& pluginChildren)
{
  const std::string path = dir.path() + "/rig.urdf";
  std::ofstream out(path);
  out << "<robot name=\"rig\">"
         "<link name=\"base\"><inertial><mass value=\"5\"/>"
         "<inertia ixx=\"0.1\" iyy=\"0.1\" izz=\"0.1\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>"
         "<link name=\"arm\"><inertial><origin xyz=\"0 0 -0.5\"/><mass value=\"1\"/>"
         "<inertia ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>"
         "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/><axis xyz=\"0 1 0\"/>"
         "<limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"5\"/><dynamics damping=\"0.1\"/></joint>"
         "<gazebo><plugin name=\"recorder\" filename=\""
      << pluginFile << "\">" << pluginChildren << "</plugin></gazebo></robot>";
  return path;
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The text with `part` inserted before its closing "</robot>".
std::string beforeEnd(std::string text, const std::string& part) { return text.insert(text.rfind("</robot>"), part); }

// A robot of one chain of `joints` fixed joints.
std::string chainRobot(int joints)
{
  const std::string inertial =
      "<inertial><mass value=\"1\"/><inertia ixx=\"1\" iyy=\"1\" izz=\"1\" ixy=\"0\" "
      "ixz=\"0\" iyz=\"0\"/></inertial>";
  std::string text = "<robot name=\"chain\"><link name=\"l0\">" + inertial + "</link>";
  for (int j = 0; j < joints; ++j)
  {
    const std::string parent = "l" + std::to_string(j), child = "l" + std::to_string(j + 1);
    text += "<link name=\"" + child + "\">" + inertial + "</link><joint name=\"j" + std::to_string(j) +
            "\" type=\"fixed\"><parent link=\"" + parent + "\"/><child link=\"" + child + "\"/></joint>";
  }
  return text + "</robot>";
}

}  // namespace

TEST(SimHost, DrivesAPluginThroughItsLifeCycleAndPublishesTheClock)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  const std::string log = dir.path() + "/plugin.log";
  const std::string urdf = writeRobot(dir, TEST_PLUGIN_PATH, "<log>" + log + "</log>");

  ros::NodeHandle nh;
  std::atomic<double> latest{ 0.0 };
  std::atomic<int> received{ 0 };
  ros::Subscriber sub = nh.subscribe<rosgraph_msgs::Clock>("/clock", 100, [&](const rosgraph_msgs::ClockConstPtr& m) {
    latest = m->clock.toSec();
    ++received;
  });
  ros::AsyncSpinner spinner(1);
  spinner.start();

  // 10,000 steps of 1 ms at 4 kHz, with a reset when the simulated time reaches 5 s.
  ChildProcess host({ SIM_HOST_PATH, "--file", urdf, "--steps", "10000", "--rate", "4000", "--reset-at", "5",
                      "__name:=sim_host_under_test", "__log:=" + dir.path() + "/ros.log" },
                    dir.path() + "/host.out");
  EXPECT_TRUE(test_support::eventually([&] { return latest.load() > 0.5; }, 30.0))
      << readFile(dir.path() + "/host.out");
  const double seen = latest.load();
  EXPECT_TRUE(test_support::eventually([&] { return latest.load() > seen + 0.1; }, 30.0)) << "/clock does not advance";
  ASSERT_TRUE(host.wait(60.0)) << readFile(dir.path() + "/host.out");
  EXPECT_EQ(exitCode(host.status()), 0) << readFile(dir.path() + "/host.out");
  spinner.stop();

  bool useSimTime = false;
  EXPECT_TRUE(ros::param::get("/use_sim_time", useSimTime));
  EXPECT_TRUE(useSimTime);
  // Load, Init, the reset (time back to 0), 10,000 steps ending at 5 s.
  EXPECT_EQ(lines(readFile(log)),
            (std::vector<std::string>{ "load rig 4000.000000", "init", "reset 0.000000", "steps 10000 5.000000" }));
}

TEST(SimHost, FailuresEndItWithTheirMessageAndSignalsStopItCleanly)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  struct Case
  {
    const char* what;
    std::string plugin;
    std::string children;
    std::string message;
  };
  const std::vector<Case> cases = {
    { "throw in Load", TEST_PLUGIN_PATH, "<throw>load</throw>", "the test plug-in refuses to load" },
    { "throw in an update", TEST_PLUGIN_PATH, "<throw>update</throw>", "the test plug-in fails in its update" },
    { "missing library", "libtamo_no_such_plugin.so", "", "library \"libtamo_no_such_plugin.so\" was not found" },
  };
  for (const auto& c : cases)
  {
    const std::string out = dir.path() + "/" + c.what + ".out";
    ChildProcess host({ SIM_HOST_PATH, "--file", writeRobot(dir, c.plugin, c.children), "--steps", "100", "--fast" },
                      out);
    ASSERT_TRUE(host.wait(60.0)) << c.what;
    EXPECT_EQ(exitCode(host.status()), 1) << c.what << ": " << readFile(out);
    EXPECT_NE(readFile(out).find(c.message), std::string::npos) << c.what << ": " << readFile(out);
  }

  // Unbounded, paced at 1 kHz: SIGTERM ends it with status 0.
  const std::string out = dir.path() + "/run.out";
  const std::string runLog = dir.path() + "/run.log";
  ChildProcess host({ SIM_HOST_PATH, "--file", writeRobot(dir, TEST_PLUGIN_PATH, "<log>" + runLog + "</log>") }, out);
  // Stepping once the plug-in is initialised; the signal then meets the host's own handler.
  ASSERT_TRUE(test_support::eventually([&] { return readFile(runLog).find("init") != std::string::npos; }, 30.0))
      << readFile(out);
  ASSERT_TRUE(host.running()) << readFile(out);
  EXPECT_EQ(exitCode(host.stop(SIGTERM, 30.0)), 0) << readFile(out);
  EXPECT_NE(readFile(out).find("stopped by signal"), std::string::npos) << readFile(out);

  // Bad options: status 2.
  ChildProcess bad({ SIM_HOST_PATH, "--step", "0" }, dir.path() + "/bad.out");
  ASSERT_TRUE(bad.wait(30.0));
  EXPECT_EQ(exitCode(bad.status()), 2) << readFile(dir.path() + "/bad.out");
}

// While it steps, the host answers the logger services of rqt_logger_level,
// steps on, and a stop then ends it with status 0.
TEST(SimHost, AnswersTheLoggerServicesWhileItSteps)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  const std::string log = dir.path() + "/plugin.log";
  const std::string out = dir.path() + "/host.out";
  ros::NodeHandle nh;
  std::atomic<double> latest{ 0.0 };
  ros::Subscriber sub = nh.subscribe<rosgraph_msgs::Clock>(
      "/clock", 100, [&](const rosgraph_msgs::ClockConstPtr& m) { latest = m->clock.toSec(); });
  ros::AsyncSpinner spinner(1);
  spinner.start();

  ChildProcess host({ SIM_HOST_PATH, "--file", writeRobot(dir, TEST_PLUGIN_PATH, "<log>" + log + "</log>") }, out);
  ASSERT_TRUE(test_support::eventually([&] { return readFile(log).find("init") != std::string::npos; }, 30.0))
      << readFile(out);
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    ASSERT_EQ("", test_support::useLoggerServices("/gazebo")) << readFile(out);
    const double seen = latest.load();
    EXPECT_TRUE(test_support::eventually([&] { return latest.load() > seen + 0.1; }, 30.0)) << readFile(out);
  }
  EXPECT_EQ(exitCode(host.stop(SIGINT, 30.0)), 0) << readFile(out);
  EXPECT_NE(readFile(out).find("stopped by signal"), std::string::npos) << readFile(out);
  spinner.stop();
  // roscpp's own logger listing, before the host's services replace it, goes
  // through tamo_logger_services'.
  EXPECT_EQ("libtamo_logger_services.so", test_support::loggerListingLibrary(SIM_HOST_PATH));
}

// Options out of their bounds end the host with status 2 and a message
// naming the option; descriptions it must not parse (too deep, too large, not
// a regular file), whose joints the URDF loader would follow for ever or past
// its stack (a loop, a chain of 20,000), or that, printed for the URDF loader
// with its limits' effort added, TinyXML would read otherwise, with status 1
// and the reason, never with a signal or a hang.
TEST(SimHost, RefusesOptionsOutOfBoundsAndDescriptionsItMustNotParse)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  const std::string robot = writeRobot(dir, TEST_PLUGIN_PATH, "");
  const std::string deep = "<robot name=\"deep\">" + test_support::nestedElements(50000) + "</robot>";
  const std::string large = dir.path() + "/large.urdf";
  ASSERT_EQ(0, ::truncate(writeFile(dir, "large.urdf", "<robot name=\"large\">").c_str(), (16 << 20) + 1));
  const std::string fifo = dir.path() + "/fifo.urdf";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string selfJoint =
      writeFile(dir, "self.urdf",
                beforeEnd(readFile(robot),
                          "<joint name=\"self\" type=\"fixed\"><parent link=\"arm\"/><child link=\"arm\"/></joint>"));
  const std::string closingJoint =
      writeFile(dir, "closing.urdf",
                beforeEnd(readFile(SAMPLE_SIM_URDF),
                          "<joint name=\"chest_loop\" type=\"fixed\"><parent link=\"chest\"/>"
                          "<child link=\"torso_roll_link\"/></joint>\n"));
  const std::string chain = chainRobot(20000);
  // Printed with the limit's effort added, the declaration opens a quote that
  // the comment's first '"' closes: the comment's elements become markup.
  std::string noEffort = readFile(robot);
  noEffort.erase(noEffort.find(" effort=\"10\""), std::strlen(" effort=\"10\""));
  const std::string printedDeep =
      "<?xml version='1.0\" encoding=' x='y' ?>\n<!-- \" " + test_support::nestedElements(50000) + " -->\n" + noEffort;
  const std::string printedRefused = "its printed text is refused";

  struct Case
  {
    std::vector<std::string> args;
    std::string parameter;  // "/robot_description", when set
    int status;
    std::string message;
  };
  const std::string file = "--file";
  // clang-format off
  const std::vector<Case> cases = {
    { { file, robot, "--step", "0" }, "", 2, "--step must be from 1e-6 to 0.1" },
    { { file, robot, "--step", "-0.001" }, "", 2, "--step must be" },
    { { file, robot, "--step", "1e300" }, "", 2, "--step must be" },
    { { file, robot, "--step", "0.2" }, "", 2, "--step must be" },
    { { file, robot, "--step", "1e-300" }, "", 2, "--step must be" },
    { { file, robot, "--step", "nan" }, "", 2, "--step must be" },
    { { file, robot, "--step", "inf" }, "", 2, "--step must be" },
    { { file, robot, "--steps", "0" }, "", 2, "--steps must be a whole number of steps, at least 1" },
    { { file, robot, "--steps=-1" }, "", 2, "--steps must be" },
    { { file, robot, "--steps", "1.5" }, "", 2, "--steps must be" },
    { { file, robot, "--steps", "99999999999999999999" }, "", 2, "--steps must be" },
    { { file, robot, "--seconds", "0" }, "", 2, "--seconds must be a finite number" },
    { { file, robot, "--seconds=-1" }, "", 2, "--seconds must be" },
    { { file, robot, "--seconds", "inf" }, "", 2, "--seconds must be" },
    { { file, robot, "--seconds", "nan" }, "", 2, "--seconds must be" },
    { { file, robot, "--rate", "1e-300" }, "", 2, "--rate must be from 1 to 100000" },
    { { file, robot, "--rate", "0" }, "", 2, "--rate must be" },
    { { file, robot, "--rate=-1" }, "", 2, "--rate must be" },
    { { file, robot, "--rate", "0.5" }, "", 2, "--rate must be" },
    { { file, robot, "--rate", "1e300" }, "", 2, "--rate must be" },
    { { file, robot, "--rate", "nan" }, "", 2, "--rate must be" },
    { { file, robot, "--reset-at", "nan" }, "", 2, "--reset-at must be" },
    { { "--param", "bad name" }, "", 2, "--param \"bad name\" is no ROS parameter name: " },
    { { "--param", "1abc" }, "", 2, "--param \"1abc\" is no ROS parameter name: " },
    { { "--param", "a-b" }, "", 2, "--param \"a-b\" is no ROS parameter name: " },
    { { "--param", "\xc3\xa4" }, "", 2, "--param \"\xc3\xa4\" is no ROS parameter name: " },
    { { "--param", "" }, "", 2, "--param needs a ROS parameter name (see --help)" },
    { { file, robot, "__name:=1abc" }, "", 2, "invalid ROS argument: " },
    { { file, robot, "__name:=bad/name" }, "", 2, "invalid ROS argument: " },
    { { file, writeFile(dir, "deep.urdf", deep), "--no-plugins" }, "", 1, "more than 100 levels deep" },
    { { "--no-plugins" }, deep, 1, "the ROS parameter \"/robot_description\": the robot description nests" },
    // Depth behind markup that a scan could read otherwise than the parser.
    { { file, writeFile(dir, "hidden.urdf", "<?x>\n" + deep), "--no-plugins" }, "", 1, "more than 100 levels deep" },
    { { "--no-plugins" }, "<robot name='r'><1 '>" + test_support::nestedElements(50000) + "'></robot>", 1,
      "the ROS parameter \"/robot_description\": the robot description has a '<' that starts no element" },
    { { file, robot, "--steps", "1" }, deep, 0, "1 steps" },  // the file counts, not the parameter
    { { file, selfJoint }, "", 1, "joint self (line 1) has link arm as both its parent and its child" },
    { { file, closingJoint }, "", 1, "joint chest_loop (line 307) gives link torso_roll_link a second parent" },
    { { file, writeFile(dir, "chain.urdf", chain) }, "", 1, "joint j1000 (line 1) lies more than 1000 joints below" },
    { {}, chain, 1, "the ROS parameter \"/robot_description\": the robot description's joint j1000 (line 1) lies" },
    { { file, writeFile(dir, "printed.urdf", printedDeep) }, "", 1, printedRefused },
    { {}, printedDeep, 1, printedRefused },
    { { file, dir.path() + "/printed.urdf", "--no-plugins" }, "", 1, printedRefused },
    { { file, "/dev/zero" }, "", 1, "\"/dev/zero\": not a regular file" },
    { { file, dir.path() }, "", 1, "Is a directory" },
    { { file, fifo }, "", 1, "not a regular file" },
    { { file, large }, "", 1, "larger than 16777216 bytes" },
    { { "--no-plugins" }, "<robot name=\"r\">" + std::string(16 << 20, ' ') + "</robot>", 1,
      "the robot description is larger than 16777216 bytes" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    std::string what;
    for (const auto& a : c.args)
      what += a + " ";
    SCOPED_TRACE(what + (c.parameter.empty() ? "" : "with a description parameter"));
    if (c.parameter.empty())
      ros::param::del("/robot_description");
    else
      ros::param::set("/robot_description", c.parameter);
    std::vector<std::string> argv{ SIM_HOST_PATH, "--fast" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string out = dir.path() + "/refused.out";
    ChildProcess host(argv, out);
    ASSERT_TRUE(host.wait(60.0)) << readFile(out);
    ASSERT_TRUE(WIFEXITED(host.status())) << "ended by signal " << WTERMSIG(host.status()) << ": " << readFile(out);
    EXPECT_EQ(WEXITSTATUS(host.status()), c.status) << readFile(out);
    EXPECT_NE(readFile(out).find(c.message), std::string::npos) << readFile(out);
  }
  ros::param::del("/robot_description");
}

// SIGINT or SIGTERM while a plug-in loads is a stop: status 0 and no error
// line, also when the plug-in then fails (a terminal's Ctrl-C stops what it
// needs too).
TEST(SimHost, AStopWhileLoadingEndsItWithStatusZero)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  for (const int sig : { SIGINT, SIGTERM })
  {
    SCOPED_TRACE(strsignal(sig));
    const std::string log = dir.path() + "/hold-" + std::to_string(sig) + ".log";
    const std::string out = dir.path() + "/hold-" + std::to_string(sig) + ".out";
    ChildProcess host({ SIM_HOST_PATH, "--file",
                        writeRobot(dir, TEST_PLUGIN_PATH, "<log>" + log + "</log><hold/><throw>load</throw>") },
                      out);
    ASSERT_TRUE(test_support::eventually([&] { return readFile(log).find("holding") != std::string::npos; }, 30.0))
        << readFile(out);
    host.signal(sig);
    ASSERT_TRUE(host.wait(30.0)) << readFile(out);
    EXPECT_EQ(exitCode(host.status()), 0) << readFile(out);
    std::vector<std::string> hostLines;
    for (const auto& line : lines(readFile(out)))
      if (line.rfind("sim_host: ", 0) == 0)
        hostLines.push_back(line);
    EXPECT_EQ(std::vector<std::string>{ "sim_host: stopped by signal while loading" }, hostLines);
    EXPECT_EQ(std::vector<std::string>{}, test_support::errorLines(readFile(out)));
  }
}

// SIGINT or SIGTERM while the physics engine builds a world that takes many
// seconds (20 chains of 100 revolute joints from one root, as many degrees of
// freedom as a world takes): the host ends within seconds, status 0 and no
// error line, without waiting for the build.
TEST(SimHost, AStopWhileTheWorldIsBuiltEndsItAtOnce)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  std::ostringstream urdf;
  urdf << "<robot name=\"forest\"><link name=\"root\"/>";
  for (int chain = 0; chain < 20; ++chain)
  {
    std::string parent = "root";
    for (int k = 0; k < 100; ++k)
    {
      const std::string link = "l" + std::to_string(chain) + "_" + std::to_string(k);
      urdf << "<link name=\"" << link << "\"><inertial><mass value=\"1\"/><inertia ixx=\"0.01\" iyy=\"0.01\" "
           << "izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link><joint name=\"j" << link
           << "\" type=\"revolute\"><parent link=\"" << parent << "\"/><child link=\"" << link
           << "\"/><axis xyz=\"0 1 0\"/><limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"5\"/></joint>";
      parent = link;
    }
  }
  urdf << "</robot>";
  const std::string forest = writeFile(dir, "forest.urdf", urdf.str());
  for (const int sig : { SIGINT, SIGTERM })
  {
    SCOPED_TRACE(strsignal(sig));
    const std::string out = dir.path() + "/forest-" + std::to_string(sig) + ".out";
    ChildProcess host({ SIM_HOST_PATH, "--file", forest, "--no-plugins" }, out);
    // Read and checked within a few tenths of a second, the world is then built.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(host.running()) << "the world was built within two seconds: " << readFile(out);
    host.signal(sig);
    ASSERT_TRUE(host.wait(3.0)) << "still building";
    EXPECT_EQ(exitCode(host.status()), 0) << readFile(out);
    EXPECT_NE(readFile(out).find("sim_host: stopped by signal while loading\n"), std::string::npos) << readFile(out);
    EXPECT_EQ(std::vector<std::string>{}, test_support::errorLines(readFile(out)));
  }
}

// Another node registers under the host's ROS name: the host stops stepping
// and ends with status 1 and the cause, rather than step on without /clock.
TEST(SimHost, AHostWhoseNodeIsTakenOverStopsSteppingAndFails)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  const std::string log = dir.path() + "/first.log";
  const std::string firstOut = dir.path() + "/first.out";
  ChildProcess first({ SIM_HOST_PATH, "--file", writeRobot(dir, TEST_PLUGIN_PATH, "<log>" + log + "</log>") },
                     firstOut);
  ASSERT_TRUE(test_support::eventually([&] { return readFile(log).find("init") != std::string::npos; }, 30.0))
      << readFile(firstOut);

  ChildProcess second({ SIM_HOST_PATH, "--file", writeRobot(dir, TEST_PLUGIN_PATH, ""), "--no-plugins" },
                      dir.path() + "/second.out");
  ASSERT_TRUE(first.wait(20.0)) << "the first host steps on: " << readFile(firstOut);
  EXPECT_EQ(exitCode(first.status()), 1) << readFile(firstOut);
  EXPECT_NE(readFile(firstOut).find("sim_host: ROS shut the node /gazebo down: another node registered under its name "
                                    "([/gazebo] Reason: new node registered with same name); stopped stepping"),
            std::string::npos)
      << readFile(firstOut);
  EXPECT_NE(readFile(log).find("steps "), std::string::npos) << "the plug-in was released: " << readFile(log);

  ASSERT_TRUE(second.running()) << readFile(dir.path() + "/second.out");
  EXPECT_EQ(exitCode(second.stop(SIGINT, 30.0)), 0) << readFile(dir.path() + "/second.out");
}

// One-place slips of a hand edit of the sample description: each is simulated
// (the steps run, without a warning) or refused with status 1 and a message
// naming its joint or link, never ended by a signal.
TEST(SimHost, SlipsOfAHandEditAreSimulatedOrRefusedByName)
{
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host");
  const std::string sample = readFile(SAMPLE_SIM_URDF);
  struct Case
  {
    std::string within;  // the slip is the first `from` after this
    std::string from;
    std::string to;
    std::string refusal;  // empty: simulated
  };
  const std::string pitch = "<joint name=\"torso_pitch\"", roll = "<joint name=\"torso_roll\"";
  // clang-format off
  const std::vector<Case> cases = {
    { pitch, "upper=\"0.6\"", "upper=\"-0.6\"", "joint \"torso_pitch\" has a <limit> whose lower (-0.2) lies above its upper (-0.6)" },
    { roll, "lower=\"-0.3\"", "lower=\"0.3\"", "" },  // lower equal to upper: held
    { roll, "<axis xyz=\"1 0 0\"/>", "<axis xyz=\"0 0 0\"/>", "joint \"torso_roll\" has an <axis> of zero length" },
    { "<joint name=\"left_ankle_pitch\"", "<axis xyz=\"0 1 0\"/>", "<axis xyz=\"0 10 0\"/>", "" },
    { roll, "rpy=\"0 0 0\"", "rpy=\"0 0 nan\"", "torso_roll" },  // urdfdom's refusal
    { "<link name=\"left_wrist_roll_link\"", "<mass value=\"0.2\"/>", "<mass value=\"0\"/>",
      "joint \"left_wrist_roll\" moves link \"left_wrist_roll_link\", which carries no mass" },
    { "<link name=\"left_wrist_roll_link\"", "<mass value=\"0.2\"/>", "<mass value=\"0.0002\"/>", "" },
    { "<link name=\"chest\"", "<mass value=\"15\"/>", "<mass value=\"-15\"/>", "link \"chest\" has a negative mass (-15 kg)" },
    { "<link name=\"pelvis\"", "<mass value=\"10\"/>", "<mass value=\"0\"/>", "" },  // held by the world
    { "<link name=\"left_hand\"", "ixx=\"0.000333333\"", "ixx=\"nan\"",
      "link \"left_hand\" has an <inertial> whose <inertia> ixx \"nan\" is unreadable" },
    { "<link name=\"right_hand\"", "<origin xyz=\"0.08 0 0\"", "<origin xyz=\"0.08 0 nan\"",
      "link \"right_hand\" has an <inertial> whose <origin> xyz \"0.08 0 nan\" is unreadable" },
    { "<link name=\"right_foot\"", "izz=\"0.00584\"", "izz=\"-0.00584\"", "link \"right_foot\" has an <inertia> that no body has" },
    { "<joint name=\"right_wrist_roll\"", "damping=\"0.05\"", "damping=\"-0.05\"",
      "joint \"right_wrist_roll\" has a negative damping (-0.05) in its <dynamics>" },
    { "<joint name=\"left_ankle_roll\"", "friction=\"0\"", "friction=\"-0.3\"",
      "joint \"left_ankle_roll\" has a negative friction (-0.3) in its <dynamics>" },
    // The simulator applies no <mimic>: a warning, whatever it names.
    { "<joint name=\"left_wrist_pitch\"", "<controller_gains", "<mimic joint=\"left_wrist_rol\"/><controller_gains", "" },
    { "<joint name=\"left_wrist_pitch\"", "type=\"revolute\"", "type=\"continuous\"", "" },
    { "<joint name=\"right_wrist_pitch\"", "type=\"revolute\"", "type=\"fixed\"", "" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.within + ": " + c.from + " -> " + c.to);
    std::string text = sample;
    const std::size_t at = text.find(c.from, text.find(c.within));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const std::string out = dir.path() + "/slip.out";
    ChildProcess host(
        { SIM_HOST_PATH, "--file", writeFile(dir, "slip.urdf", text), "--no-plugins", "--steps", "200", "--fast" },
        out);
    ASSERT_TRUE(host.wait(60.0)) << readFile(out);
    ASSERT_TRUE(WIFEXITED(host.status())) << "ended by signal " << WTERMSIG(host.status()) << ": " << readFile(out);
    if (c.refusal.empty())
    {
      EXPECT_EQ(WEXITSTATUS(host.status()), 0) << readFile(out);
      EXPECT_NE(readFile(out).find("sim_host: 200 steps"), std::string::npos) << readFile(out);
      EXPECT_EQ(readFile(out).find("Warning"), std::string::npos) << readFile(out);
    }
    else
    {
      EXPECT_EQ(WEXITSTATUS(host.status()), 1) << readFile(out);
      EXPECT_NE(readFile(out).find(c.refusal), std::string::npos) << readFile(out);
    }
  }
}

// Slips of a hand in the masses and moments of robots in the shapes robot
// makers write (a 7-joint arm, a leg, a hand), each run 3,000 steps under
// gravity: simulated, refused naming its link or joint, or stopped once its
// state leaves what any robot reaches, naming the joint nearest the root that
// left it and the links it moves, the slipped one first. Never ended by a
// signal: the physics engine aborted on the diverged states.
TEST(SimHost, SlipsInMassesAndMomentsStopByNameNeverBySignal)
{
  using test_support::Slip;
  test_support::processRosMaster("sim_host_test");
  TempDir dir("sim-host-slips");
  enum Outcome
  {
    Simulated,
    Refused,   // `said` is part of the refusal
    Diverged,  // `said` is the link the message names first
  };
  struct Case
  {
    const char* robot;
    const char* link;
    const char* attribute;
    Slip slip;
    Outcome outcome;
    std::string said;
  };
  const Slip point = Slip::DroppedPoint, minus = Slip::DroppedExponentMinus;
  // clang-format off
  const std::vector<Case> cases = {
    { "arm7", "elbow_link",     "izz",   point, Diverged,  "elbow_link" },
    { "arm7", "forearm_link",   "value", point, Diverged,  "forearm_link" },
    { "arm7", "forearm_link",   "iyy",   point, Diverged,  "forearm_link" },
    { "arm7", "wrist_2_link",   "value", point, Diverged,  "wrist_2_link" },
    { "arm7", "flange_link",    "izz",   minus, Diverged,  "flange_link" },
    { "arm7", "flange_link",    "ixx",   minus, Refused,   "joint \"joint_7\" moves link \"flange_link\", whose inertia is ill-conditioned" },
    { "arm7", "upper_arm_link", "ixy",   minus, Refused,   "link \"upper_arm_link\" has an <inertia> that no body has" },
    { "arm7", "shoulder_link",  "value", point, Simulated, "" },
    { "arm7", "base_link",      "value", point, Simulated, "" },
    { "leg",  "foot_link",      "ixx",   point, Diverged,  "foot_link" },
    { "leg",  "foot_link",      "izz",   point, Diverged,  "foot_link" },
    { "leg",  "ankle_pitch_link", "ixx", minus, Diverged,  "ankle_pitch_link" },
    { "leg",  "hip_roll_link",  "iyy",   minus, Simulated, "" },
    { "leg",  "hip_roll_link",  "value", point, Simulated, "" },
    { "leg",  "thigh_link",     "value", point, Simulated, "" },
    { "hand", "index_distal",   "ixx",   minus, Refused,   "joint \"index_joint_3\" moves link \"index_distal\", whose inertia is ill-conditioned" },
    { "hand", "index_distal",   "iyy",   minus, Simulated, "" },
    { "hand", "index_proximal", "value", point, Simulated, "" },
    { "hand", "thumb_middle",   "iyz",   minus, Refused,   "link \"thumb_middle\" has an <inertia> that no body has" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.robot) + ", " + c.link + " " + c.attribute + " with " + test_support::slipName(c.slip));
    const std::string urdf =
        test_support::slipped(readFile(std::string(ROBOTS_DIR) + "/" + c.robot + ".urdf"), c.link, c.attribute, c.slip);
    const std::string out = dir.path() + "/slip.out";
    ChildProcess host(
        { SIM_HOST_PATH, "--file", writeFile(dir, "slip.urdf", urdf), "--no-plugins", "--steps", "3000", "--fast" },
        out);
    ASSERT_TRUE(host.wait(60.0)) << readFile(out);
    const std::string text = readFile(out);
    ASSERT_TRUE(WIFEXITED(host.status())) << "ended by signal " << WTERMSIG(host.status()) << ": " << text;
    switch (c.outcome)
    {
      case Simulated:
        EXPECT_EQ(WEXITSTATUS(host.status()), 0) << text;
        EXPECT_NE(text.find("sim_host: 3000 steps"), std::string::npos) << text;
        break;
      case Refused:
        EXPECT_EQ(WEXITSTATUS(host.status()), 1) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        break;
      case Diverged:
        EXPECT_EQ(WEXITSTATUS(host.status()), 1) << text;
        EXPECT_NE(text.find("sim_host: the simulation diverged at step "), std::string::npos) << text;
        EXPECT_NE(text.find("rad/s that no robot reaches; look at the <inertial> values (mass, centre of mass, "
                            "inertia) of the links it moves, the most unusual first: link \"" +
                            c.said + "\""),
                  std::string::npos)
            << text;
        break;
    }
  }
}
