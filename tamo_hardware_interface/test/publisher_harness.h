#ifndef TAMO_HARDWARE_INTERFACE_TEST_PUBLISHER_HARNESS_H
#define TAMO_HARDWARE_INTERFACE_TEST_PUBLISHER_HARNESS_H

// The four monitoring publishers against a real ROS master, with real
// subscribers in this process. Joints are plain joint records; the sensors
// are small plug-ins of this test that own the values behind their handles.
#include <test_support/eventually.h>
#include <test_support/spinning_node_test.h>

#include <ros/ros.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace publishers_test
{
using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
  return test_support::eventually(done, std::chrono::duration<double>(timeout).count());
}

// One received message of any of the four types: its header, the sizes of
// all its arrays (names first) and one row of values per entry, in the
// message's order of fields.
struct Observed
{
  uint32_t seq = 0;
  ros::Time stamp;
  std::string frame;
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  std::vector<std::vector<double>> rows;
};

// One publisher with its joints or sensors (created by name) and a
// subscriber on its topic. setSample and publish take the items to pass by
// name, in the order of the list they build (for the joint publishers, the
// vector's order; the sensor publishers get a map).
class Harness
{
public:
  virtual ~Harness() = default;
  virtual std::string topic() const = 0;
  virtual bool connected() = 0;
  virtual void setSample(const std::vector<std::string>& names) = 0;
  virtual void publish(const ros::Time& time, const std::vector<std::string>& names) = 0;
  // Two cycles straight after each other on one list, `between` run between.
  virtual void publishTwice(const ros::Time& first, const ros::Time& second, const std::vector<std::string>& names,
                            const std::function<void()>& between) = 0;
  // A control cycle on a list built here, once, as the control cycle's lists
  // are: calling it publishes the list and does nothing else.
  virtual std::function<void(const ros::Time&)> prebuiltCycle(const std::vector<std::string>& names) = 0;
  // Gives every value of every item a distinct number derived from `base`.
  virtual void setValues(double base) = 0;
  // The row that the entry named `entry` must carry, from the items' values.
  virtual std::vector<double> expectedRow(const std::string& entry) = 0;
  virtual std::vector<Observed> received() = 0;

  bool waitReceived(size_t n)
  {
    return waitFor([&] { return received().size() >= n; });
  }
};

enum class Kind
{
  JointState,
  JointCommand,
  ForceTorque,
  Imu
};

std::ostream& operator<<(std::ostream& os, Kind k);

inline const Kind kAllKinds[] = { Kind::JointState, Kind::JointCommand, Kind::ForceTorque, Kind::Imu };

std::unique_ptr<Harness> makeHarness(ros::NodeHandle& nh, Kind kind, const std::vector<std::string>& names,
                                     unsigned int queueSize = 1);

// Names, array sizes, frame, sequence number, stamp and every row of one
// received message. roscpp writes its own number into the header of every
// message it sends (0 for a publisher's first, then counting up), over the
// one in the sample: subscribers see how many samples went out before.
void expectMessage(Harness& h, const Observed& o, uint32_t seq, const ros::Time& stamp,
                   const std::vector<std::string>& names);

class PublishersTest : public test_support::SpinningNodeTest
{
protected:
  PublishersTest() : SpinningNodeTest("tamo_hardware_interface_publishers_test") {}

  std::unique_ptr<Harness> connectedHarness(Kind kind, const std::vector<std::string>& names,
                                            unsigned int queueSize = 1)
  {
    auto h = makeHarness(*nh_, kind, names, queueSize);
    EXPECT_TRUE(waitFor([&] { return h->connected(); })) << h->topic();
    return h;
  }
};

}  // namespace publishers_test

#endif
