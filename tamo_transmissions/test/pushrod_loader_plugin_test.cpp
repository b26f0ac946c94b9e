// The three loaders as pluginlib finds them: by lookup name, from a process
// that does not link the transmissions library.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pluginlib/class_loader.hpp>
#include <transmission_interface/transmission_loader.h>
#include <transmission_interface/transmission_parser.h>

using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionLoader;

TEST(PushrodLoaderPlugins, CreatedByLookupNameBuildTheirLinkages)
{
  auto joint = [](const std::string& name, const std::string& role) {
    return "<joint name=\"" + name + "\"><role>" + role + "</role></joint>";
  };
  auto actuator = [](const std::string& name, const std::string& role) {
    return "<actuator name=\"" + name + "\"><role>" + role +
           "</role><api name=\"tamo_robot_interface/test_vorsa_futek\"/></actuator>";
  };
  // Joint angles (0.2, 0) in each linkage's role order give its pushrod
  // positions (left, right or bottom, top).
  const struct
  {
    std::string lookupName;
    std::string body;
    double pushrods[2];
    double tolerance;
  } cases[] = {
    { "robot_transmission_interface/AnklePushrodTransmissionLoader",
      joint("p", "pitch") + joint("r", "roll") + actuator("l", "left") + actuator("r", "right"),
      { -0.00703937, -0.00703937 }, 5e-9 },
    { "robot_transmission_interface/TorsoPushrodTransmissionLoader",
      joint("r", "roll") + joint("p", "pitch") + actuator("l", "left") + actuator("r", "right"),
      { 0.00915210, -0.00927109 }, 5e-9 },
    { "robot_transmission_interface/WristPushrodTransmissionLoader",
      joint("r", "roll") + joint("p", "pitch") + actuator("b", "bottom") + actuator("t", "top"),
      { -0.0052281136, 0.00486150692 }, 5e-11 },
  };

  auto classLoader = std::make_unique<pluginlib::ClassLoader<TransmissionLoader>>(
      "transmission_interface", "transmission_interface::TransmissionLoader");
  const std::vector<std::string> declared = classLoader->getDeclaredClasses();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.lookupName);
    EXPECT_NE(declared.end(), std::find(declared.begin(), declared.end(), c.lookupName));
    std::vector<TransmissionInfo> infos;
    ASSERT_TRUE(transmission_interface::TransmissionParser::parse(
        "<robot name=\"r\"><transmission name=\"right_part\"><type>" + c.lookupName + "</type>" + c.body +
            "</transmission></robot>",
        infos));
    ASSERT_EQ(1u, infos.size());

    boost::shared_ptr<TransmissionLoader> loader = classLoader->createInstance(c.lookupName);
    ASSERT_TRUE(loader);
    TransmissionLoader::TransmissionPtr transmission = loader->load(infos[0]);
    loader.reset();  // the transmission outlives its loader
    ASSERT_TRUE(transmission);
    ASSERT_EQ(2u, transmission->numActuators());
    ASSERT_EQ(2u, transmission->numJoints());

    double angles[2] = { 0.2, 0.0 }, pushrods[2] = { 0.0, 0.0 };
    transmission_interface::JointData joints;
    joints.position = { &angles[0], &angles[1] };
    transmission_interface::ActuatorData actuators;
    actuators.position = { &pushrods[0], &pushrods[1] };
    transmission->jointToActuatorPosition(joints, actuators);
    EXPECT_NEAR(c.pushrods[0], pushrods[0], c.tolerance);
    EXPECT_NEAR(c.pushrods[1], pushrods[1], c.tolerance);
  }
  // Transmissions and loaders are gone before the class loader.
  classLoader.reset();
}
