/*
 * Tests TransmissionParser::parse on descriptions built by robot(), which wraps a body in an XML
 * declaration and a robot root element. kAnkle and kSimple are two well-formed transmissions
 * reused across tests, and names() reduces results to their names for comparison. The tests cover
 * reading fields, round-tripping stored element text, dropping incomplete entries with their exact
 * log lines, ignoring nested transmissions, failing on unusable text, appending to existing
 * results, and routing errors to the named logger.
 */
#include <gtest/gtest.h>

#include <test_support/rosconsole_capture.h>
#include <transmission_interface/transmission_parser.h>

#include <string>
#include <vector>

using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionParser;

namespace
{
std::string robot(const std::string& body)
{
  return "<?xml version=\"1.0\"?>\n<robot name=\"tamo\">\n" + body + "</robot>\n";
}

// Its second joint has no role and its first actuator no hardwareInterface; the node and api
// children are not read by the parser but stay in the stored element text.
const char* const kAnkle = R"(
  <transmission name="l_ankle">
    <type>robot_transmission_interface/AnklePushrodTransmission</type>
    <joint name="l_ankle_pitch">
      <role>pitch</role>
      <hardwareInterface>EffortJointInterface</hardwareInterface>
      <hardwareInterface>hardware_interface/PositionJointInterface</hardwareInterface>
    </joint>
    <joint name="l_ankle_roll">
      <hardwareInterface>EffortJointInterface</hardwareInterface>
    </joint>
    <actuator name="l_ankle_left">
      <role>left</role>
      <node name="/left_leg/ankle"/>
      <api name="TestVorsaInterface_renishaw"/>
    </actuator>
    <actuator name="l_ankle_right">
      <hardwareInterface>EffortJointInterface</hardwareInterface>
    </actuator>
  </transmission>
)";

// The smallest accepted shape: one self-closing joint and one actuator, with no role or
// interfaces.
const char* const kSimple = R"(
  <transmission name="neck">
    <type>transmission_interface/SimpleTransmission</type>
    <joint name="neck_yaw"/>
    <actuator name="neck_motor"/>
  </transmission>
)";

std::vector<std::string> names(const std::vector<TransmissionInfo>& infos)
{
  std::vector<std::string> out;
  for (const auto& i : infos)
  {
    out.push_back(i.name_);
  }
  return out;
}
}  // namespace

TEST(TransmissionParser, ReadsEntriesInDocumentOrderWithTextsAsWritten)
{
  std::vector<TransmissionInfo> infos;
  ASSERT_TRUE(TransmissionParser::parse(robot(std::string(kAnkle) + kSimple), infos));
  // The results keep document order, and both transmissions are complete, so none is dropped.
  ASSERT_EQ(names(infos), (std::vector<std::string>{ "l_ankle", "neck" }));

  const TransmissionInfo& ankle = infos[0];
  EXPECT_EQ(ankle.type_, "robot_transmission_interface/AnklePushrodTransmission");
  ASSERT_EQ(ankle.joints_.size(), 2u);
  EXPECT_EQ(ankle.joints_[0].name_, "l_ankle_pitch");
  EXPECT_EQ(ankle.joints_[0].role_, "pitch");
  EXPECT_EQ(ankle.joints_[0].hardware_interfaces_,
            (std::vector<std::string>{ "EffortJointInterface", "hardware_interface/PositionJointInterface" }));
  EXPECT_EQ(ankle.joints_[1].name_, "l_ankle_roll");
  // A missing role gives an empty string.
  EXPECT_EQ(ankle.joints_[1].role_, "");
  ASSERT_EQ(ankle.actuators_.size(), 2u);
  EXPECT_EQ(ankle.actuators_[0].name_, "l_ankle_left");
  EXPECT_TRUE(ankle.actuators_[0].hardware_interfaces_.empty());
  EXPECT_EQ(ankle.actuators_[1].hardware_interfaces_, std::vector<std::string>{ "EffortJointInterface" });

  const TransmissionInfo& neck = infos[1];
  ASSERT_EQ(neck.joints_.size(), 1u);
  EXPECT_TRUE(neck.joints_[0].hardware_interfaces_.empty());
}

TEST(TransmissionParser, StoredElementsParseBackToTheSameElement)
{
  // Escaped characters in attributes and text must survive serialization and parse back to their
  // plain values.
  const std::string body = R"(
  <transmission name="t">
    <type>x</type>
    <joint name="j &amp; k">
      <role>roll</role>
      <mechanicalReduction>2.0</mechanicalReduction>
    </joint>
    <actuator name="a">
      <node name="/left_leg/&lt;ankle&gt;"/>
      <api name='say "renishaw"'/>
      <api name="second"/>
    </actuator>
  </transmission>
)";
  std::vector<TransmissionInfo> infos;
  ASSERT_TRUE(TransmissionParser::parse(robot(body), infos));
  ASSERT_EQ(infos.size(), 1u);

  TiXmlDocument joint_doc;
  joint_doc.Parse(infos[0].joints_[0].xml_element_.c_str());
  ASSERT_FALSE(joint_doc.Error()) << infos[0].joints_[0].xml_element_;
  const TiXmlElement* joint = joint_doc.RootElement();
  ASSERT_NE(joint, nullptr);
  EXPECT_STREQ(joint->Value(), "joint");
  EXPECT_STREQ(joint->Attribute("name"), "j & k");
  EXPECT_STREQ(joint->FirstChildElement("role")->GetText(), "roll");
  EXPECT_STREQ(joint->FirstChildElement("mechanicalReduction")->GetText(), "2.0");
  // name_ holds the unescaped attribute value.
  EXPECT_EQ(infos[0].joints_[0].name_, "j & k");

  TiXmlDocument actuator_doc;
  actuator_doc.Parse(infos[0].actuators_[0].xml_element_.c_str());
  ASSERT_FALSE(actuator_doc.Error()) << infos[0].actuators_[0].xml_element_;
  const TiXmlElement* actuator = actuator_doc.RootElement();
  ASSERT_NE(actuator, nullptr);
  EXPECT_STREQ(actuator->Value(), "actuator");
  EXPECT_STREQ(actuator->FirstChildElement("node")->Attribute("name"), "/left_leg/<ankle>");
  const TiXmlElement* api = actuator->FirstChildElement("api");
  EXPECT_STREQ(api->Attribute("name"), "say \"renishaw\"");
  EXPECT_STREQ(api->NextSiblingElement("api")->Attribute("name"), "second");
  // The stored text is the element alone, not the whole transmission.
  EXPECT_EQ(actuator->NextSiblingElement(), nullptr);
}

TEST(TransmissionParser, DropsIncompleteTransmissionsAndKeepsTheRest)
{
  struct Case
  {
    const char* what;
    const char* transmission;
    const char* error;
  };
  // Each bad entry comes before kSimple in the same document, so every case also checks that the
  // good entry still loads.
  const Case cases[] = {
    { "no name", "<transmission><type>x</type><joint name=\"j\"/><actuator name=\"a\"/></transmission>",
      "Dropping a transmission without a name attribute (line 3)." },
    { "empty name", "<transmission name=\"\"><type>x</type><joint name=\"j\"/><actuator name=\"a\"/></transmission>",
      "Dropping a transmission without a name attribute (line 3)." },
    { "no type", "<transmission name=\"bad\"><joint name=\"j\"/><actuator name=\"a\"/></transmission>",
      "Dropping transmission 'bad': it has no type element." },
    { "empty type", "<transmission name=\"bad\"><type></type><joint name=\"j\"/><actuator name=\"a\"/></transmission>",
      "Dropping transmission 'bad': it has no type element." },
    { "no joint", "<transmission name=\"bad\"><type>x</type><actuator name=\"a\"/></transmission>",
      "Dropping transmission 'bad': it has no joint element." },
    { "no actuator", "<transmission name=\"bad\"><type>x</type><joint name=\"j\"/></transmission>",
      "Dropping transmission 'bad': it has no actuator element." },
    { "nameless joint",
      "<transmission name=\"bad\"><type>x</type><joint name=\"j\"/><joint/><actuator name=\"a\"/></transmission>",
      "Dropping transmission 'bad': one of its joints has no name attribute." },
    { "nameless actuator",
      "<transmission name=\"bad\"><type>x</type><joint name=\"j\"/><actuator name=\"\"/></transmission>",
      "Dropping transmission 'bad': one of its actuators has no name attribute." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::RosconsoleCapture capture;
    std::vector<TransmissionInfo> infos;
    EXPECT_TRUE(TransmissionParser::parse(robot(std::string("  ") + c.transmission + "\n" + kSimple), infos));
    EXPECT_EQ(names(infos), std::vector<std::string>{ "neck" });
    // Exactly one error per case: the first failed check logs and skips the entry.
    EXPECT_EQ(capture.messages(ros::console::levels::Error), std::vector<std::string>{ c.error });
  }
}

TEST(TransmissionParser, ReadsOnlyTransmissionsDirectlyUnderTheRoot)
{
  // The ankle entry sits inside another element and must be skipped; only the direct child
  // remains.
  const std::string body = std::string("  <gazebo>") + kAnkle + "</gazebo>\n" + kSimple;
  std::vector<TransmissionInfo> infos;
  ASSERT_TRUE(TransmissionParser::parse(robot(body), infos));
  EXPECT_EQ(names(infos), std::vector<std::string>{ "neck" });

  infos.clear();
  // A valid description without transmissions succeeds with nothing appended.
  ASSERT_TRUE(TransmissionParser::parse(robot("  <link name=\"base\"/>\n"), infos));
  EXPECT_TRUE(infos.empty());
}

TEST(TransmissionParser, TextWithoutADocumentFailsWithoutAppending)
{
  struct Case
  {
    const char* what;
    std::string text;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "empty", "" },
    { "blank", "  \n " },
    { "declaration only", "<?xml version=\"1.0\"?>" },
    { "comment only", "<!-- nothing here -->" },
    { "unclosed root", "<robot><transmission name=\"t\">" },
    { "mismatched tags", "<robot></robt>" },
    { "not xml", "robot description" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::RosconsoleCapture capture;
    // A prefilled entry shows that a failed parse leaves the caller's vector untouched.
    std::vector<TransmissionInfo> infos(1);
    infos[0].name_ = "kept";
    EXPECT_FALSE(TransmissionParser::parse(c.text, infos));
    EXPECT_EQ(names(infos), std::vector<std::string>{ "kept" });
    const auto errors = capture.messages(ros::console::levels::Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 is a prefix test: the message must start with the parser's failure
    // text.
    EXPECT_EQ(errors[0].rfind("Can't parse transmissions.", 0), 0u) << errors[0];
  }
}

TEST(TransmissionParser, AppendsToWhatTheCallerHolds)
{
  std::vector<TransmissionInfo> infos;
  ASSERT_TRUE(TransmissionParser::parse(robot(kSimple), infos));
  // The second call appends after the first call's result instead of replacing it.
  ASSERT_TRUE(TransmissionParser::parse(robot(kAnkle), infos));
  EXPECT_EQ(names(infos), (std::vector<std::string>{ "neck", "l_ankle" }));
}

TEST(TransmissionParser, ErrorsGoToTheParserLoggerOfThisPackage)
{
  const std::string text =
      robot("  <transmission name=\"bad\"><joint name=\"j\"/><actuator name=\"a\"/></transmission>\n");
  std::vector<TransmissionInfo> infos;
  {
    test_support::RosconsoleCapture capture;
    // The return value is not checked; this test is only about where the error is logged.
    TransmissionParser::parse(text, infos);
    EXPECT_EQ(capture.messages(ros::console::levels::Error).size(), 1u);
  }
  {
    // With the parser's named logger silenced, the same error must no longer reach the capture, so
    // it was logged to that logger.
    test_support::SilencedRosLogger silenced("ros.transmission_interface.parser");
    test_support::RosconsoleCapture capture;
    TransmissionParser::parse(text, infos);
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
  }
}
