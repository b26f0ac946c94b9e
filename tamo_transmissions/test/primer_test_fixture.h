// The transmission primer's tests against a real QLXCore and a real ROS
// master: the fixture they share (fields of the limbs, a description naming
// them, the captured messages).
#ifndef TAMO_TRANSMISSIONS_TEST_PRIMER_TEST_FIXTURE_H
#define TAMO_TRANSMISSIONS_TEST_PRIMER_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <ros/ros.h>

#include <tamo_transmissions/TransmissionPrimer.h>

#include <test_support/nested_elements.h>
#include <test_support/free_port.h>
#include <test_support/primer_fields.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

namespace primer_test
{
using robot_transmission_interface::TransmissionPrimer;
using robot_transmission_interface::TransmissionPrimerStop;
using test_support::PrimerFields;
using test_support::PrimerLimb;
using test_support::primerLimbPaths;

// The five node paths a description can name; the writing test passes every one of them to
// describe(), so its robot description holds all five limbs.
inline const char* const kAllLimbs[] = { "/right_leg/ankle", "/left_leg/ankle", "/trunk", "/right_arm/talvex1",
                                         "/left_arm/talvex1" };

// Started explicitly, the node outlives the primers' node handles.
inline void startRos()
{
  // Called from every SetUp, so a master named for this suite is up before ros::start registers
  // the node, and the parameter calls in describe() and initialize() have a master to reach.
  test_support::processRosMaster("primer_test");
  ros::start();
}

class PrimerTest : public ::testing::Test
{
protected:
  // Members are built before SetUp runs, so core is already up when its uri() is read here, and
  // ROS is started before any field or primer needs it.
  void SetUp() override
  {
    startRos();
    fields = std::make_unique<PrimerFields>(core.uri());
  }

  // Writes the description to the same absolute parameter that initialize() reads, so a test must
  // call this before initialize().
  void describe(const std::vector<std::string>& nodes)
  {
    ros::param::set("/robot_description", test_support::primerDescription(nodes));
  }

  bool initialize(TransmissionPrimer& primer)
  {
    // A handle in the global namespace; the parameter name passed with it is absolute either way.
    ros::NodeHandle nh;
    return primer.initializeFromRosRobotDescription("/robot_description", nh);
  }

  // True only while both value fields of the limb still hold the kUntouched marker; one written
  // value makes it false.
  bool untouched(PrimerLimb limb)
  {
    const auto p = primerLimbPaths(limb);
    return fields->getFloat(p.leftValue) == PrimerFields::kUntouched &&
           fields->getFloat(p.rightValue) == PrimerFields::kUntouched;
  }

  test_support::QlxCore core;
  // Held by pointer because it can only be made in SetUp, once core has a uri to attach to.
  std::unique_ptr<PrimerFields> fields;
  test_support::RosconsoleCapture capture;
};

// Only Error-level lines, which is where the tests expect the primer's refusals and summaries.
inline std::vector<std::string> errors(const test_support::RosconsoleCapture& capture)
{
  return capture.messages(ros::console::levels::Error);
}

// A substring test, so a check can match the fixed ends of a message whose middle holds computed
// numbers; an empty list gives false.
inline bool anyContains(const std::vector<std::string>& messages, const std::string& part)
{
  for (const auto& m : messages)
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

}  // namespace primer_test

#endif
