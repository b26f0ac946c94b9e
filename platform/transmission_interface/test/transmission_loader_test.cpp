/*
 * Tests the protected reader helpers of TransmissionLoader through Readers, a subclass whose
 * using-declarations expose them and whose load is a stub. Element parses one XML snippet and
 * keeps its document alive for the references that get() hands out. Each case checks the returned
 * status cast to int, whether the output variable was written, and the exact error lines captured
 * from rosconsole. In these cases 0 goes with a value read, 1 with an absent element, and 2 with
 * text that is not a number. Number readers, role readers and the dimension checks each get a
 * test.
 */
#include <gtest/gtest.h>

#include <test_support/rosconsole_capture.h>
#include <transmission_interface/transmission_loader.h>

#include <functional>
#include <string>
#include <vector>

using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionLoader;

namespace
{
// Opens the loaders' protected helpers to the tests.
struct Readers : TransmissionLoader
{
  // Returns an empty pointer; only the helpers are under test, but load must be overridden.
  TransmissionPtr load(const TransmissionInfo&) override { return TransmissionPtr(); }
  using TransmissionLoader::checkActuatorDimension;
  using TransmissionLoader::checkJointDimension;
  using TransmissionLoader::getActuatorReduction;
  using TransmissionLoader::getActuatorRole;
  using TransmissionLoader::getJointOffset;
  using TransmissionLoader::getJointReduction;
  using TransmissionLoader::getJointRole;
};

// Parses one element; kept alive with its document.
struct Element
{
  explicit Element(const std::string& xml)
  {
    doc.Parse(xml.c_str());
    // Prints the snippet itself when it fails to parse, naming the broken case.
    EXPECT_FALSE(doc.Error()) << xml;
  }
  // Valid only while this Element, which owns the document, lives.
  const TiXmlElement& get() const { return *doc.RootElement(); }
  TiXmlDocument doc;
};

// The output is preset to this value, so a case expecting it proves the reader left the output
// alone.
const double kUntouched = -42.0;
}  // namespace

TEST(TransmissionLoaderReaders, NumbersReadAbsentOrMalformed)
{
  typedef std::function<int(const TiXmlElement&, bool, double&)> Reader;
  // The three lambdas give different readers one signature, with "j" or "a" as the element name
  // and "t" as the transmission name in messages; the returned status is cast to int.
  const Reader joint_reduction = [](const TiXmlElement& el, bool req, double& out) {
    return int(Readers::getJointReduction(el, "j", "t", req, out));
  };
  const Reader joint_offset = [](const TiXmlElement& el, bool req, double& out) {
    return int(Readers::getJointOffset(el, "j", "t", req, out));
  };
  const Reader actuator_reduction = [](const TiXmlElement& el, bool req, double& out) {
    return int(Readers::getActuatorReduction(el, "a", "t", req, out));
  };

  struct Case
  {
    const char* what;
    Reader read;
    std::string xml;
    bool required;
    int status;
    double value;       // kUntouched when the output must keep its value
    std::string error;  // empty when nothing is logged at error level
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "joint reduction", joint_reduction, "<joint><mechanicalReduction>2.0</mechanicalReduction></joint>", false, 0,
      2.0, "" },
    { "negative exponent form", joint_reduction, "<joint><mechanicalReduction>-1.5e2</mechanicalReduction></joint>",
      true, 0, -150.0, "" },
    { "surrounding blanks", joint_reduction, "<joint><mechanicalReduction>\n  3 \n</mechanicalReduction></joint>",
      false, 0, 3.0, "" },
    { "joint offset", joint_offset, "<joint><offset>0.5</offset></joint>", false, 0, 0.5, "" },
    { "actuator reduction", actuator_reduction, "<actuator><mechanicalReduction>50</mechanicalReduction></actuator>",
      true, 0, 50.0, "" },
    { "absent, optional", joint_reduction, "<joint><offset>1</offset></joint>", false, 1, kUntouched, "" },
    { "absent offset, optional", joint_offset, "<joint/>", false, 1, kUntouched, "" },
    { "absent, required", actuator_reduction, "<actuator/>", true, 1, kUntouched,
      "Actuator 'a' of transmission 't' does not specify the required <mechanicalReduction> element." },
    { "absent offset, required", joint_offset, "<joint/>", true, 1, kUntouched,
      "Joint 'j' of transmission 't' does not specify the required <offset> element." },
    { "not a number", joint_reduction, "<joint><mechanicalReduction>two</mechanicalReduction></joint>", false, 2,
      kUntouched,
      "Joint 'j' of transmission 't' specifies the <mechanicalReduction> element, but 'two' is not a number." },
    { "trailing characters", joint_offset, "<joint><offset>0.5rad</offset></joint>", false, 2, kUntouched,
      "Joint 'j' of transmission 't' specifies the <offset> element, but '0.5rad' is not a number." },
    { "two numbers", actuator_reduction, "<actuator><mechanicalReduction>1 2</mechanicalReduction></actuator>", false,
      2, kUntouched,
      "Actuator 'a' of transmission 't' specifies the <mechanicalReduction> element, but '1 2' is not a number." },
    { "empty element", joint_reduction, "<joint><mechanicalReduction/></joint>", false, 2, kUntouched,
      "Joint 'j' of transmission 't' specifies the <mechanicalReduction> element, but '' is not a number." },
    { "not finite", joint_reduction, "<joint><mechanicalReduction>nan</mechanicalReduction></joint>", false, 2,
      kUntouched,
      "Joint 'j' of transmission 't' specifies the <mechanicalReduction> element, but 'nan' is not a number." },
    { "out of range", joint_offset, "<joint><offset>1e999</offset></joint>", false, 2, kUntouched,
      "Joint 'j' of transmission 't' specifies the <offset> element, but '1e999' is not a number." },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh capture per case keeps messages from one case out of the next.
    test_support::RosconsoleCapture capture;
    Element el(c.xml);
    double out = kUntouched;
    // Required and optional absent elements both return 1; required only adds the error line.
    EXPECT_EQ(c.read(el.get(), c.required, out), c.status);
    EXPECT_EQ(out, c.value);
    const auto errors = capture.messages(ros::console::levels::Error);
    // Malformed text logs an error even when the element is optional: trailing units, two numbers,
    // empty text, nan and an overflowing 1e999 are all rejected, while surrounding blanks are
    // accepted.
    EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.error });
  }
}

TEST(TransmissionLoaderReaders, RolesReadOrAbsent)
{
  struct Case
  {
    const char* what;
    bool joint;
    std::string xml;
    bool required;
    int status;
    std::string role;  // "untouched" when the output must keep its value
    std::string error;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "joint role", true, "<joint><role>pitch</role></joint>", true, 0, "pitch", "" },
    { "actuator role", false, "<actuator><role>left</role><role>right</role></actuator>", true, 0, "left", "" },
    { "case kept", true, "<joint><role>Pitch</role></joint>", true, 0, "Pitch", "" },
    { "absent, optional", true, "<joint/>", false, 1, "untouched", "" },
    { "absent, required", true, "<joint/>", true, 1, "untouched",
      "Joint 'j' of transmission 't' does not specify the required <role> element." },
    { "empty, required", false, "<actuator><role/></actuator>", true, 1, "untouched",
      "Actuator 'a' of transmission 't' does not specify the required <role> element." },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::RosconsoleCapture capture;
    Element el(c.xml);
    // Preset so the absent cases can show that the reader never wrote the role.
    std::string role = "untouched";
    const int status = c.joint ? int(Readers::getJointRole(el.get(), "j", "t", c.required, role)) :
                                 int(Readers::getActuatorRole(el.get(), "a", "t", c.required, role));
    EXPECT_EQ(status, c.status);
    // With several role elements the first is taken, and case is kept as written; an empty role
    // counts as absent.
    EXPECT_EQ(role, c.role);
    const auto errors = capture.messages(ros::console::levels::Error);
    EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.error });
  }
}

TEST(TransmissionLoaderReaders, DimensionChecksCompareCountsAndSayWhatWasExpected)
{
  TransmissionInfo info;
  info.name_ = "l_forearm";
  info.type_ = "robot_transmission_interface/TalvexForearmTransmission";
  info.actuators_.resize(2);
  info.joints_.resize(3);

  test_support::RosconsoleCapture capture;
  // Matching counts return true and log nothing.
  EXPECT_TRUE(Readers::checkActuatorDimension(info, 2));
  EXPECT_TRUE(Readers::checkJointDimension(info, 3));
  EXPECT_TRUE(capture.records().empty());

  EXPECT_FALSE(Readers::checkActuatorDimension(info, 1));
  EXPECT_FALSE(Readers::checkJointDimension(info, 4));
  // The expected count comes from the argument and the actual count from the info's vector size,
  // for example expected 1 actuators, got 2.
  EXPECT_EQ(capture.messages(ros::console::levels::Error),
            (std::vector<std::string>{ "Invalid description for transmission 'l_forearm' of type "
                                       "'robot_transmission_interface/TalvexForearmTransmission'. Expected 1 "
                                       "actuators, got 2.",
                                       "Invalid description for transmission 'l_forearm' of type "
                                       "'robot_transmission_interface/TalvexForearmTransmission'. Expected 4 "
                                       "joints, got 3." }));
}
