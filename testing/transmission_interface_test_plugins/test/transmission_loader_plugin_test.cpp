/*
 * Loads the reducer plug-in through pluginlib by its lookup name. The first test checks that the
 * built transmission carries state and position commands through transmission_interface's
 * interfaces. The second checks that each rejected description gives no transmission and exactly
 * one error, printed on the expected "parser" logger. parseOne wraps one transmission element in a
 * robot element and parses it; reducer builds that element from the given actuators and joints.
 */
#include <gtest/gtest.h>

#include <pluginlib/class_loader.hpp>
#include <test_support/rosconsole_capture.h>
#include <transmission_interface/transmission_interface.h>
#include <transmission_interface/transmission_loader.h>
#include <transmission_interface/transmission_parser.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace transmission_interface;

namespace
{
// The lookup name serves both as pluginlib's class name and as the <type> written by reducer.
const char* const kLookupName = "transmission_interface_test_plugins/ReducerTransmission";

std::unique_ptr<pluginlib::ClassLoader<TransmissionLoader>> makeClassLoader()
{
  // The loader looks for plug-ins that declare the TransmissionLoader base of package
  // transmission_interface.
  return std::make_unique<pluginlib::ClassLoader<TransmissionLoader>>("transmission_interface",
                                                                      "transmission_interface::TransmissionLoader");
}

TransmissionInfo parseOne(const std::string& transmission)
{
  std::vector<TransmissionInfo> infos;
  // EXPECT is used because ASSERT cannot return from a non-void function; an empty parse hands
  // back a default TransmissionInfo.
  EXPECT_TRUE(TransmissionParser::parse("<robot name=\"r\">" + transmission + "</robot>", infos));
  EXPECT_EQ(infos.size(), 1u);
  return infos.empty() ? TransmissionInfo() : infos[0];
}

std::string reducer(const std::string& actuators, const std::string& joints)
{
  // Joints come before actuators in the element, and the transmission is always named "neck".
  return "<transmission name=\"neck\"><type>" + std::string(kLookupName) + "</type>" + joints + actuators +
         "</transmission>";
}

// This joint's offset of 0.5 and kActuator's reduction of 10 give the expected values in the first
// test.
const std::string kJoint =
    "<joint name=\"neck_yaw\"><offset>0.5</offset>"
    "<hardwareInterface>PositionJointInterface</hardwareInterface></joint>";
const std::string kActuator = "<actuator name=\"neck_motor\"><mechanicalReduction>10</mechanicalReduction></actuator>";
}  // namespace

TEST(TransmissionLoaderPlugin, CreatedByLookupNameBuildsAWorkingTransmission)
{
  auto class_loader = makeClassLoader();
  const std::vector<std::string> declared = class_loader->getDeclaredClasses();
  EXPECT_NE(std::find(declared.begin(), declared.end(), kLookupName), declared.end());
  {
    boost::shared_ptr<TransmissionLoader> loader = class_loader->createInstance(kLookupName);
    ASSERT_TRUE(loader);
    TransmissionLoader::TransmissionPtr transmission = loader->load(parseOne(reducer(kActuator, kJoint)));
    // The transmission is then used with no loader left alive.
    loader.reset();  // the transmission outlives the loader that made it
    ASSERT_TRUE(transmission);
    EXPECT_EQ(transmission->numActuators(), 1u);
    EXPECT_EQ(transmission->numJoints(), 1u);

    // From ap = 2, av = 30 and ae = 0.4 the state pass gives jp = 0.7, jv = 3 and je = 4. The
    // command jp_cmd = 1.5 gives ap = 10.
    double ap = 2.0, av = 30.0, ae = 0.4, jp = 0.0, jv = 0.0, je = 0.0, jp_cmd = 1.5;
    ActuatorData actuator_state;
    actuator_state.position = { &ap };
    actuator_state.velocity = { &av };
    actuator_state.effort = { &ae };
    JointData joint_state;
    joint_state.position = { &jp };
    joint_state.velocity = { &jv };
    joint_state.effort = { &je };

    // The handle holds the data's pointers; propagate maps position, velocity and effort from
    // actuator to joint.
    ActuatorToJointStateInterface state;
    state.registerHandle(ActuatorToJointStateHandle("neck", transmission.get(), actuator_state, joint_state));
    state.propagate();
    EXPECT_DOUBLE_EQ(jp, 2.0 / 10 + 0.5);
    EXPECT_DOUBLE_EQ(jv, 3.0);
    EXPECT_DOUBLE_EQ(je, 4.0);

    ActuatorData actuator_cmd;
    // The command writes into ap, overwriting the 2.0 of the state pass.
    actuator_cmd.position = { &ap };
    JointData joint_cmd;
    joint_cmd.position = { &jp_cmd };
    JointToActuatorPositionInterface position;
    position.registerHandle(JointToActuatorPositionHandle("neck", transmission.get(), actuator_cmd, joint_cmd));
    position.propagate();
    EXPECT_DOUBLE_EQ(ap, (1.5 - 0.5) * 10);
    // Handles and transmission go before the class loader.
  }
}

TEST(TransmissionLoaderPlugin, RejectedDescriptionsGiveNoTransmissionAndLogOnTheRightLogger)
{
  struct Case
  {
    const char* what;
    std::string transmission;
    std::string error;
    std::string logger;  // the "parser" logger the error is printed on
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "two actuators", reducer(kActuator + "<actuator name=\"second\"/>", kJoint),
      std::string("Invalid description for transmission 'neck' of type '") + kLookupName +
          "'. Expected 1 actuators, got 2.",
      // The dimension check is inline: it logs as the plug-in's package.
      "ros.transmission_interface_test_plugins.parser" },
    { "two joints",
      reducer(kActuator, kJoint + "<joint name=\"neck_pitch\"/>"),
      std::string("Invalid description for transmission 'neck' of type '") + kLookupName +
          "'. Expected 1 joints, got 2.",
      "ros.transmission_interface_test_plugins.parser" },
    { "actuator reduction missing", reducer("<actuator name=\"neck_motor\"/>", kJoint),
      "Actuator 'neck_motor' of transmission 'neck' does not specify the required <mechanicalReduction> element.",
      // The readers are transmission_interface's own.
      "ros.transmission_interface.parser" },
    { "offset malformed",
      reducer(kActuator, "<joint name=\"neck_yaw\"><offset>half</offset></joint>"),
      "Joint 'neck_yaw' of transmission 'neck' specifies the <offset> element, but 'half' is not a number.",
      "ros.transmission_interface.parser" },
  };
  // clang-format on

  auto class_loader = makeClassLoader();
  // Each case loads twice: first to see its one error, then with its logger silenced to show which
  // logger printed it.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const TransmissionInfo info = parseOne(c.transmission);
    // A fresh loader is made for each case.
    boost::shared_ptr<TransmissionLoader> loader = class_loader->createInstance(kLookupName);
    {
      test_support::RosconsoleCapture capture;
      EXPECT_FALSE(loader->load(info));
      // Exactly one Error message must be printed, with exactly this text.
      EXPECT_EQ(capture.messages(ros::console::levels::Error), std::vector<std::string>{ c.error });
    }
    {
      // The silencer is made before the capture, so the capture is deregistered before the logger
      // goes back to Info.
      test_support::SilencedRosLogger silenced(c.logger);
      test_support::RosconsoleCapture capture;
      EXPECT_FALSE(loader->load(info));
      EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
    }
  }
}
