/*
 * Table test of TransmissionUtils::getTransmissionXmlAttributeAsString. It returns the named
 * attribute of the first element with the given name among the root's direct children. A missing
 * child or attribute throws std::runtime_error with a fixed message and logs nothing. Text that
 * does not parse, including empty text, throws and also logs exactly one record under kCategory.
 */
#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>

#include <gtest/gtest.h>
#include <test_support/log_capture.h>

#include <string>
#include <vector>

namespace
{
using transmission_utils::TransmissionUtils;

// The log category that a parse failure is recorded under.
const char* const kCategory = "orvane.TransmissionUtils.getTransmissionXmlAttribute";

struct Row
{
  std::string label;
  std::string xml;
  std::string element;
  std::string attribute;
  // For a throwing row this is the exception text, which is also the logged message when logged is
  // set.
  std::string expected;  // the value, or the exception's text
  bool throws;
  bool logged;  // the parse failure is logged
};

// clang-format off
const std::vector<Row> kRows = {
  { "node path", R"(<actuator name="a"><node name="/left_leg/ankle"/><api name="x"/></actuator>)", "node", "name",
    "/left_leg/ankle", false, false },
  { "api", R"(<actuator name="a"><node name="/n"/><api name="tamo/futek"/></actuator>)", "api", "name", "tamo/futek",
    false, false },
  { "empty value", R"(<actuator><node name=""/></actuator>)", "node", "name", "", false, false },
  { "first of two", R"(<actuator><api name="first"/><api name="second"/></actuator>)", "api", "name", "first", false,
    false },
  { "nested elsewhere is not a child", R"(<actuator><x><node name="deep"/></x></actuator>)", "node", "name",
    "Element node is missing from XML!", true, false },
  { "root itself is not its own child", R"(<node name="self"/>)", "node", "name", "Element node is missing from XML!",
    true, false },
  { "missing element", R"(<actuator><api name="x"/></actuator>)", "node", "name", "Element node is missing from XML!",
    true, false },
  { "missing attribute", R"(<actuator><node id="/n"/></actuator>)", "node", "name",
    "Attribute name is missing from XML element!", true, false },
  { "attribute names compare exactly", R"(<actuator><node Name="/n"/></actuator>)", "node", "name",
    "Attribute name is missing from XML element!", true, false },
  { "no element at all", "<!-- nothing but a comment -->", "node", "name", "Element node is missing from XML!", true,
    false },
  { "unparsable", "<actuator><node name='/n'></actuator>", "node", "name", "Unable to parse xml data!", true, true },
  { "empty text", "", "node", "name", "Unable to parse xml data!", true, true },
};
// clang-format on

TEST(TransmissionXmlAttributeTest, Table)
{
  for (const auto& row : kRows)
  {
    SCOPED_TRACE(row.label);
    // A new capture for each row, so records from one row cannot satisfy another row's check.
    test_support::LogCapture capture;
    if (!row.throws)
    {
      EXPECT_EQ(TransmissionUtils::getTransmissionXmlAttributeAsString(row.xml, row.element, row.attribute),
                row.expected);
    }
    else
    {
      try
      {
        TransmissionUtils::getTransmissionXmlAttributeAsString(row.xml, row.element, row.attribute);
        // ADD_FAILURE rather than FAIL, so the remaining rows still run.
        ADD_FAILURE() << "no exception";
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_EQ(std::string(e.what()), row.expected);
      }
    }
    if (row.logged)
      EXPECT_EQ(capture.records(), (std::vector<test_support::LogRecord>{ { kCategory, 300, row.expected } }));
    else
      EXPECT_TRUE(capture.records().empty());
  }
}

}  // namespace
