// The three loaders as pluginlib finds them: by lookup name, from a process
// that does not link the transmissions library.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pluginlib/class_loader.hpp>
#include <tamo_transmissions/JointAngleCarriers.h>
#include <transmission_interface/transmission_loader.h>
#include <transmission_interface/transmission_parser.h>

using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionLoader;

namespace
{
// Only a name and a role: the role is what each loader uses to order the linkage's joints.
std::string jointXml(const std::string& name, const std::string& role)
{
  return "<joint name=\"" + name + "\"><role>" + role + "</role></joint>";
}

// Every actuator names the futek api, so each loader finds a force path and none of them throws
// over the api.
std::string actuatorXml(const std::string& name, const std::string& role)
{
  return "<actuator name=\"" + name + "\"><role>" + role +
         "</role><api name=\"tamo_robot_interface/test_vorsa_futek\"/></actuator>";
}

// The transmission that the loader of lookupName makes of a transmission
// element with that body.
TransmissionLoader::TransmissionPtr load(pluginlib::ClassLoader<TransmissionLoader>& classLoader,
                                         const std::string& lookupName, const std::string& body)
{
  std::vector<TransmissionInfo> infos;
  // The transmission is always named right_part; its name begins with "right", which the wrist
  // loader needs to find its side.
  transmission_interface::TransmissionParser::parse("<robot name=\"r\"><transmission name=\"right_part\"><type>" +
                                                        lookupName + "</type>" + body + "</transmission></robot>",
                                                    infos);
  // A parse that fails or finds other than one transmission gives nullptr, which the caller's
  // ASSERT_TRUE then reports.
  if (infos.size() != 1)
    return nullptr;
  boost::shared_ptr<TransmissionLoader> loader = classLoader.createInstance(lookupName);
  // A null loader gives nullptr too, not a dereference.
  return loader ? loader->load(infos[0]) : nullptr;
}
}  // namespace

TEST(PushrodLoaderPlugins, CreatedByLookupNameBuildTheirLinkages)
{
  // Short aliases so the table of bodies reads in one line per case.
  const auto joint = jointXml;
  const auto actuator = actuatorXml;
  // Joint angles (0.2, 0) in each linkage's role order give its pushrod
  // positions (left, right or bottom, top).
  const struct
  {
    std::string lookupName;
    std::string body;
    // Expected positions at joint angles (0.2, 0), in the order the actuators are listed.
    double pushrods[2];
    // The wrist tolerance is tighter to match the extra digits given for its expected values.
    double tolerance;
  } cases[] = {
    { "robot_transmission_interface/AnklePushrodTransmissionLoader",
      joint("p", "pitch") + joint("r", "roll") + actuator("l", "left") + actuator("r", "right"),
      { -0.00703937, -0.00703937 },
      5e-9 },
    { "robot_transmission_interface/TorsoPushrodTransmissionLoader",
      joint("r", "roll") + joint("p", "pitch") + actuator("l", "left") + actuator("r", "right"),
      { 0.00915210, -0.00927109 },
      5e-9 },
    { "robot_transmission_interface/WristPushrodTransmissionLoader",
      joint("r", "roll") + joint("p", "pitch") + actuator("b", "bottom") + actuator("t", "top"),
      { -0.0052281136, 0.00486150692 },
      5e-11 },
  };

  // Held by pointer so it can be reset by hand at the end, after every loader and transmission
  // made from it is gone.
  auto classLoader = std::make_unique<pluginlib::ClassLoader<TransmissionLoader>>(
      "transmission_interface", "transmission_interface::TransmissionLoader");
  const std::vector<std::string> declared = classLoader->getDeclaredClasses();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.lookupName);
    // The lookup name must be among the plugin's declared classes, not only creatable.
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
    // Dropping the loader before the transmission is used shows that the transmission does not
    // depend on it staying alive.
    loader.reset();  // the transmission outlives its loader
    ASSERT_TRUE(transmission);
    ASSERT_EQ(2u, transmission->numActuators());
    ASSERT_EQ(2u, transmission->numJoints());

    // The first listed joint gets 0.2: pitch for the ankle body, roll for the torso and wrist
    // bodies; e.g. ankle pitch 0.2 gives both rods -0.00703937.
    double angles[2] = { 0.2, 0.0 }, pushrods[2] = { 0.0, 0.0 };
    transmission_interface::JointData joints;
    // The data structs hold pointers, so the results are written straight into the pushrods array.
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

// A loaded pushrod transmission states, by index in its own joint and
// actuator order, which actuator's position its position map copies to each
// joint; a process that does not link the library reaches the statement
// through the transmission base alone, as the simulation does.
TEST(PushrodLoaderPlugins, LoadedPushrodsStateWhichActuatorCarriesEachJointsAngle)
{
  const std::string ankle = "robot_transmission_interface/AnklePushrodTransmissionLoader";
  const std::string torso = "robot_transmission_interface/TorsoPushrodTransmissionLoader";
  const std::string wrist = "robot_transmission_interface/WristPushrodTransmissionLoader";
  const struct
  {
    std::string lookupName;
    std::string body;
    // carriers[j] is the index, in the listed actuator order, of the actuator whose position the
    // map copies to joint j.
    std::vector<std::size_t> carriers;
  } cases[] = {
    // pitch <- right, roll <- left
    { ankle,
      jointXml("p", "pitch") + jointXml("r", "roll") + actuatorXml("l", "left") + actuatorXml("r", "right"),
      { 1, 0 } },
    { ankle,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("l", "left") + actuatorXml("r", "right"),
      { 0, 1 } },
    { ankle,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("r", "right") + actuatorXml("l", "left"),
      { 1, 0 } },
    // roll <- left, pitch <- right
    { torso,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("l", "left") + actuatorXml("r", "right"),
      { 0, 1 } },
    { torso,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("r", "right") + actuatorXml("l", "left"),
      { 1, 0 } },
    // roll <- top, pitch <- bottom
    { wrist,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("b", "bottom") + actuatorXml("t", "top"),
      { 1, 0 } },
    { wrist,
      jointXml("r", "roll") + jointXml("p", "pitch") + actuatorXml("t", "top") + actuatorXml("b", "bottom"),
      { 0, 1 } },
    { wrist,
      jointXml("p", "pitch") + jointXml("r", "roll") + actuatorXml("t", "top") + actuatorXml("b", "bottom"),
      { 1, 0 } },
  };

  auto classLoader = std::make_unique<pluginlib::ClassLoader<TransmissionLoader>>(
      "transmission_interface", "transmission_interface::TransmissionLoader");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.lookupName + ": " + c.body);
    // Goes through load(), so a parse or creation failure shows up as a null transmission.
    TransmissionLoader::TransmissionPtr transmission = load(*classLoader, c.lookupName, c.body);
    ASSERT_TRUE(transmission);
    // The cast through the transmission base alone; nullptr means the loaded class does not offer
    // JointAngleCarriers.
    const auto* carrying = dynamic_cast<const robot_transmission_interface::JointAngleCarriers*>(transmission.get());
    ASSERT_NE(nullptr, carrying);
    const std::vector<std::size_t> carriers = carrying->angleCarriers();
    EXPECT_EQ(c.carriers, carriers);

    // The transmission's own position map agrees.
    double carried[2] = { 0.3, -0.4 }, angles[2] = { 0.0, 0.0 };
    // The two actuators carry distinct values (0.3 and -0.4), so a carrier swapped with the other
    // would show.
    transmission_interface::ActuatorData actuators;
    actuators.position = { &carried[0], &carried[1] };
    transmission_interface::JointData joints;
    joints.position = { &angles[0], &angles[1] };
    transmission->actuatorToJointPosition(actuators, joints);
    ASSERT_EQ(2u, carriers.size());
    for (std::size_t j = 0; j < 2; ++j)
      EXPECT_EQ(carried[carriers[j]], angles[j]) << "joint " << j;
  }
  // By here each transmission has gone with its loop iteration, so the class loader is released
  // last.
  classLoader.reset();
}
