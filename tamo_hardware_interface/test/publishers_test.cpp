// The four monitoring publishers against a real ROS master, with real
// subscribers in this process. Joints are plain joint records; the sensors
// are small plug-ins of this test that own the values behind their handles.
#include <test_support/eventually.h>
#include <tamo_hardware_interface/RtAtiSensorPublisher.h>
#include <tamo_hardware_interface/RtImuSensorPublisher.h>
#include <tamo_hardware_interface/RtJointCommandPublisher.h>
#include <tamo_hardware_interface/RtJointStatePublisher.h>

#include <test_support/allocation_counter.h>
#include <test_support/lock_counter.h>
#include <test_support/spinning_node_test.h>

#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using test_support::AllocationCounter;
using test_support::LockCounter;
using namespace std::chrono_literals;

namespace
{
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
  return test_support::eventually(done, std::chrono::duration<double>(timeout).count());
}

// A force-torque plug-in whose handles show its own force, torque and tare
// offsets, as the real plug-ins' handles do.
class TestForceTorqueSensor : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  void makeHandle(const std::string& sensorName, const std::string&) override
  {
    sensorHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(sensorName, "frame", force, torque);
    offsetHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(sensorName + "Offset", "frame",
                                                                                 forceOffset, torqueOffset);
  }
  void update() override {}
  void initialize(const std::string&, QLX::QLXClient*, robot_variable::RobotVariableFactory*) override {}
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }

  double force[3] = {};
  double torque[3] = {};
  double forceOffset[3] = {};
  double torqueOffset[3] = {};
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> sensorHandle;
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> offsetHandle;
};

// An IMU plug-in whose handle, named after the IMU with an empty frame as the
// real ones, shows its own orientation (x, y, z, w), angular velocity and
// linear acceleration.
class TestImuSensor : public imu_sensor_interface::ImuSensorInterface
{
public:
  using imu_sensor_interface::ImuSensorInterface::initialize;

  void getData() override {}
  void setImuFrameToZUpFrameQuaternion() override {}
  void stop() override {}
  void disconnect() override {}
  void update() override {}
  void makeHandle(std::string sensorName) override
  {
    hardware_interface::ImuSensorHandle::Data data;
    data.name = sensorName;
    data.orientation = orientation;
    data.orientation_covariance = covariance;
    data.angular_velocity = angularVelocity;
    data.angular_velocity_covariance = covariance;
    data.linear_acceleration = linearAcceleration;
    data.linear_acceleration_covariance = covariance;
    handle = std::make_shared<hardware_interface::ImuSensorHandle>(data);
  }
  hardware_interface::ImuSensorHandle* getHandle() override { return handle.get(); }
  void initialize(const std::string&, const std::string&, const std::string&) override {}

  double orientation[4] = {};
  double angularVelocity[3] = {};
  double linearAcceleration[3] = {};
  double covariance[9] = {};
  std::shared_ptr<hardware_interface::ImuSensorHandle> handle;
};

// A subscriber in this process that keeps every message it receives.
template <class Msg>
class Received
{
public:
  Received(ros::NodeHandle& nh, const std::string& topic) : sub_(nh.subscribe(topic, 100000, &Received::take, this)) {}
  bool connected() const { return sub_.getNumPublishers() > 0; }
  std::vector<Msg> messages()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  size_t count()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_.size();
  }

private:
  void take(const Msg& m)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(m);
  }
  std::mutex mutex_;
  std::vector<Msg> messages_;
  ros::Subscriber sub_;
};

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

template <class Header>
Observed headerOf(const Header& h)
{
  Observed o;
  o.seq = h.seq;
  o.stamp = h.stamp;
  o.frame = h.frame_id;
  return o;
}

Observed observe(const sensor_msgs::JointState& m)
{
  Observed o = headerOf(m.header);
  o.names = m.name;
  o.sizes = { m.name.size(), m.position.size(), m.velocity.size(), m.effort.size() };
  for (size_t i = 0; i < m.name.size() && i < m.position.size() && i < m.velocity.size() && i < m.effort.size(); ++i)
    o.rows.push_back({ m.position[i], m.velocity[i], m.effort[i] });
  return o;
}

Observed observe(const tamo_hardware_msgs::tamoAtiSensor& m)
{
  Observed o = headerOf(m.header);
  o.names = m.name;
  o.sizes = { m.name.size(), m.forceTorque.size() };
  for (size_t i = 0; i < m.name.size() && i < m.forceTorque.size(); ++i)
  {
    const auto& w = m.forceTorque[i];
    o.rows.push_back({ w.force.x, w.force.y, w.force.z, w.torque.x, w.torque.y, w.torque.z });
  }
  return o;
}

Observed observe(const tamo_hardware_msgs::tamoImuSensor& m)
{
  Observed o = headerOf(m.header);
  o.names = m.name;
  o.sizes = { m.name.size(), m.orientation.size(), m.angularVelocity.size(), m.linearAcceleration.size() };
  for (size_t i = 0; i < m.name.size() && i < m.orientation.size() && i < m.angularVelocity.size() &&
                     i < m.linearAcceleration.size();
       ++i)
  {
    const auto& q = m.orientation[i];
    const auto& w = m.angularVelocity[i];
    const auto& a = m.linearAcceleration[i];
    o.rows.push_back({ q.x, q.y, q.z, q.w, w.x, w.y, w.z, a.x, a.y, a.z });
  }
  return o;
}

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
  // Gives every value of every item a distinct number derived from `base`.
  virtual void setValues(double base) = 0;
  // The row that the entry named `entry` must carry, from the items' values.
  virtual std::vector<double> expectedRow(const std::string& entry) = 0;
  virtual std::vector<Observed> received() = 0;

  bool waitReceived(size_t n) { return waitFor([&] { return received().size() >= n; }); }
};

enum class Kind
{
  JointState,
  JointCommand,
  ForceTorque,
  Imu
};

std::ostream& operator<<(std::ostream& os, Kind k)
{
  switch (k)
  {
    case Kind::JointState:
      return os << "joint states";
    case Kind::JointCommand:
      return os << "joint commands";
    case Kind::ForceTorque:
      return os << "force-torque";
    case Kind::Imu:
      return os << "IMU";
  }
  return os;
}

using Joint = robot_hardware_interface::JointInterface;

template <class Publisher>
class JointHarness : public Harness
{
public:
  JointHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize, bool commands,
               const std::string& topic)
    : commands_(commands), topic_(topic), publisher_(nh, queueSize), received_(nh, topic)
  {
    for (const auto& name : names)
    {
      auto joint = std::make_shared<Joint>();
      joint->name = name;
      joints_[name] = joint;
    }
  }
  std::string topic() const override { return topic_; }
  bool connected() override { return received_.connected(); }
  void setSample(const std::vector<std::string>& names) override { publisher_.setSample(list(names)); }
  void publish(const ros::Time& time, const std::vector<std::string>& names) override
  {
    publisher_.publish(time, list(names));
  }
  void publishTwice(const ros::Time& first, const ros::Time& second, const std::vector<std::string>& names,
                    const std::function<void()>& between) override
  {
    auto l = list(names);
    publisher_.publish(first, l);
    between();
    publisher_.publish(second, l);
  }
  void setValues(double base) override
  {
    double v = base;
    for (auto& entry : joints_)
    {
      Joint& j = *entry.second;
      j.position = v + 0.1;
      j.velocity = v + 0.2;
      j.effort = v + 0.3;
      j.positionCommand = v + 0.4;
      j.velocityCommand = v + 0.5;
      j.effortCommand = v + 0.6;
      v += 1;
    }
  }
  std::vector<double> expectedRow(const std::string& entry) override
  {
    const Joint& j = *joints_.at(entry);
    if (commands_)
      return { j.positionCommand, j.velocityCommand, j.effortCommand };
    return { j.position, j.velocity, j.effort };
  }
  std::vector<Observed> received() override
  {
    std::vector<Observed> out;
    for (const auto& m : received_.messages())
      out.push_back(observe(m));
    return out;
  }

  // The list the control cycle passes, built once.
  typename Publisher::Joints list(const std::vector<std::string>& names)
  {
    typename Publisher::Joints joints;
    for (const auto& name : names)
      joints.push_back(joints_.at(name));
    return joints;
  }
  Publisher& publisher() { return publisher_; }

private:
  bool commands_;
  std::string topic_;
  std::map<std::string, std::shared_ptr<Joint>> joints_;
  Publisher publisher_;
  Received<sensor_msgs::JointState> received_;
};

class ForceTorqueHarness : public Harness
{
public:
  ForceTorqueHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize)
    : publisher_(nh, queueSize), received_(nh, topic())
  {
    for (const auto& name : names)
    {
      auto sensor = boost::make_shared<TestForceTorqueSensor>();
      sensor->name = name;
      sensor->makeHandle(name, "");
      sensors_[name] = sensor;
    }
  }
  std::string topic() const override { return "/force_torque_states"; }
  bool connected() override { return received_.connected(); }
  void setSample(const std::vector<std::string>& names) override { publisher_.setSample(list(names)); }
  void publish(const ros::Time& time, const std::vector<std::string>& names) override
  {
    publisher_.publish(time, list(names));
  }
  void publishTwice(const ros::Time& first, const ros::Time& second, const std::vector<std::string>& names,
                    const std::function<void()>& between) override
  {
    auto l = list(names);
    publisher_.publish(first, l);
    between();
    publisher_.publish(second, l);
  }
  void setValues(double base) override
  {
    double v = base;
    for (auto& entry : sensors_)
    {
      TestForceTorqueSensor& s = *entry.second;
      for (int k = 0; k < 3; ++k)
      {
        s.force[k] = v + 0.01 * (k + 1);
        s.torque[k] = v + 0.01 * (k + 4);
        s.forceOffset[k] = v + 0.01 * (k + 7);
        s.torqueOffset[k] = v + 0.01 * (k + 10);
      }
      v += 1;
    }
  }
  std::vector<double> expectedRow(const std::string& entry) override
  {
    auto found = sensors_.find(entry);
    if (found != sensors_.end())
    {
      const TestForceTorqueSensor& s = *found->second;
      return { s.force[0], s.force[1], s.force[2], s.torque[0], s.torque[1], s.torque[2] };
    }
    const std::string suffix = "Offset";
    if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
    {
      found = sensors_.find(entry.substr(0, entry.size() - suffix.size()));
      if (found != sensors_.end())
      {
        const TestForceTorqueSensor& s = *found->second;
        return { s.forceOffset[0], s.forceOffset[1], s.forceOffset[2],
                 s.torqueOffset[0], s.torqueOffset[1], s.torqueOffset[2] };
      }
    }
    ADD_FAILURE() << "no sensor for entry " << entry;
    return {};
  }
  std::vector<Observed> received() override
  {
    std::vector<Observed> out;
    for (const auto& m : received_.messages())
      out.push_back(observe(m));
    return out;
  }

  RtAtiSensorPublisher::Sensors list(const std::vector<std::string>& names)
  {
    RtAtiSensorPublisher::Sensors sensors;
    for (const auto& name : names)
      sensors[name] = sensors_.at(name);
    return sensors;
  }
  RtAtiSensorPublisher& publisher() { return publisher_; }

private:
  std::map<std::string, boost::shared_ptr<TestForceTorqueSensor>> sensors_;
  RtAtiSensorPublisher publisher_;
  Received<tamo_hardware_msgs::tamoAtiSensor> received_;
};

class ImuHarness : public Harness
{
public:
  ImuHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize)
    : publisher_(nh, queueSize), received_(nh, topic())
  {
    for (const auto& name : names)
    {
      auto imu = boost::make_shared<TestImuSensor>();
      imu->makeHandle(name);
      imus_[name] = imu;
    }
  }
  std::string topic() const override { return "/imu_states"; }
  bool connected() override { return received_.connected(); }
  void setSample(const std::vector<std::string>& names) override { publisher_.setSample(list(names)); }
  void publish(const ros::Time& time, const std::vector<std::string>& names) override
  {
    publisher_.publish(time, list(names));
  }
  void publishTwice(const ros::Time& first, const ros::Time& second, const std::vector<std::string>& names,
                    const std::function<void()>& between) override
  {
    auto l = list(names);
    publisher_.publish(first, l);
    between();
    publisher_.publish(second, l);
  }
  void setValues(double base) override
  {
    double v = base;
    for (auto& entry : imus_)
    {
      TestImuSensor& s = *entry.second;
      for (int k = 0; k < 4; ++k)
        s.orientation[k] = v + 0.01 * (k + 1);
      for (int k = 0; k < 3; ++k)
      {
        s.angularVelocity[k] = v + 0.01 * (k + 5);
        s.linearAcceleration[k] = v + 0.01 * (k + 8);
      }
      for (double& c : s.covariance)
        c = -1;
      v += 1;
    }
  }
  // Orientation in the handle's order x, y, z, w.
  std::vector<double> expectedRow(const std::string& entry) override
  {
    const TestImuSensor& s = *imus_.at(entry);
    return { s.orientation[0],     s.orientation[1],     s.orientation[2],     s.orientation[3],
             s.angularVelocity[0], s.angularVelocity[1], s.angularVelocity[2], s.linearAcceleration[0],
             s.linearAcceleration[1], s.linearAcceleration[2] };
  }
  std::vector<Observed> received() override
  {
    std::vector<Observed> out;
    for (const auto& m : received_.messages())
      out.push_back(observe(m));
    return out;
  }

  RtImuSensorPublisher::Sensors list(const std::vector<std::string>& names)
  {
    RtImuSensorPublisher::Sensors sensors;
    for (const auto& name : names)
      sensors[name] = imus_.at(name);
    return sensors;
  }
  RtImuSensorPublisher& publisher() { return publisher_; }

private:
  std::map<std::string, boost::shared_ptr<TestImuSensor>> imus_;
  RtImuSensorPublisher publisher_;
  Received<tamo_hardware_msgs::tamoImuSensor> received_;
};

std::unique_ptr<Harness> makeHarness(ros::NodeHandle& nh, Kind kind, const std::vector<std::string>& names,
                                     unsigned int queueSize = 1)
{
  switch (kind)
  {
    case Kind::JointState:
      return std::make_unique<JointHarness<RtJointStatePublisher>>(nh, names, queueSize, false,
                                                                   "/hardware_joint_states");
    case Kind::JointCommand:
      return std::make_unique<JointHarness<RtJointCommandPublisher>>(nh, names, queueSize, true,
                                                                     "/hardware_joint_commands");
    case Kind::ForceTorque:
      return std::make_unique<ForceTorqueHarness>(nh, names, queueSize);
    case Kind::Imu:
      return std::make_unique<ImuHarness>(nh, names, queueSize);
  }
  return nullptr;
}

const Kind kAllKinds[] = { Kind::JointState, Kind::JointCommand, Kind::ForceTorque, Kind::Imu };

// Names, array sizes, frame, sequence number, stamp and every row of one
// received message. roscpp writes its own number into the header of every
// message it sends (0 for a publisher's first, then counting up), over the
// one in the sample: subscribers see how many samples went out before.
void expectMessage(Harness& h, const Observed& o, uint32_t seq, const ros::Time& stamp,
                   const std::vector<std::string>& names)
{
  EXPECT_EQ(seq, o.seq);
  EXPECT_EQ(stamp, o.stamp);
  EXPECT_EQ("0", o.frame);
  EXPECT_EQ(names, o.names);
  for (size_t size : o.sizes)
    EXPECT_EQ(names.size(), size) << "an array not sized with the names";
  ASSERT_EQ(names.size(), o.rows.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(h.expectedRow(names[i]), o.rows[i]) << "entry " << i << " (" << names[i] << ")";
}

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
}  // namespace

// Each publisher on its topic with none, one and two joints or sensors. The
// joint publishers keep the list's order; the sensor publishers go by name,
// so the two-item cases list names against their sorted order. setSample
// sends nothing (the first message is the first cycle's), and every accepted
// cycle goes out with its own stamp and values.
TEST_F(PublishersTest, EachPublisherNamesSizesAndFillsItsEntries)
{
  struct Case
  {
    Kind kind;
    std::vector<std::string> items;     // in the order of the list passed
    std::vector<std::string> expected;  // entry names in the message
  };
  const std::vector<Case> cases = {
    { Kind::JointState, {}, {} },
    { Kind::JointState, { "l_hip" }, { "l_hip" } },
    { Kind::JointState, { "r_knee", "l_hip" }, { "r_knee", "l_hip" } },
    { Kind::JointCommand, {}, {} },
    { Kind::JointCommand, { "l_hip" }, { "l_hip" } },
    { Kind::JointCommand, { "r_knee", "l_hip" }, { "r_knee", "l_hip" } },
    { Kind::ForceTorque, {}, {} },
    { Kind::ForceTorque, { "l_foot" }, { "l_foot", "l_footOffset" } },
    { Kind::ForceTorque, { "r_foot", "l_foot" }, { "l_foot", "l_footOffset", "r_foot", "r_footOffset" } },
    { Kind::Imu, {}, {} },
    { Kind::Imu, { "pelvis_imu" }, { "pelvis_imu" } },
    { Kind::Imu, { "torso_imu", "head_imu" }, { "head_imu", "torso_imu" } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.kind << " with " << c.items.size() << " item(s)");
    auto h = connectedHarness(c.kind, c.items);
    h->setValues(1000);
    h->setSample(c.items);

    const ros::Time t1(100, 1);
    h->publish(t1, c.items);
    ASSERT_TRUE(h->waitReceived(1));
    expectMessage(*h, h->received().at(0), 0, t1, c.expected);

    // The first sample was taken (it arrived): the next cycle is accepted.
    h->setValues(2000);
    const ros::Time t2(100, 2000002);
    h->publish(t2, c.items);
    ASSERT_TRUE(h->waitReceived(2));
    auto got = h->received();
    ASSERT_EQ(2u, got.size());
    expectMessage(*h, got.at(1), 1, t2, c.expected);
  }
}

// A cycle that finds the previous sample still waiting drops its own values;
// the waiting sample goes out unchanged, and the next accepted cycle's
// message follows it directly. Two cycles straight after each other almost
// always meet a waiting sample; the pair is repeated until one did.
TEST_F(PublishersTest, CycleMeetingAWaitingSampleIsDropped)
{
  const std::vector<std::string> items = { "b_item", "a_item" };
  for (Kind kind : kAllKinds)
  {
    SCOPED_TRACE(::testing::Message() << kind);
    auto h = connectedHarness(kind, items, 1000);
    h->setSample(items);

    bool dropped = false;
    size_t seen = 0;
    for (int attempt = 0; attempt < 200 && !dropped; ++attempt)
    {
      const ros::Time first(200, 2 * attempt + 1), second(200, 2 * attempt + 2);
      h->setValues(10 * attempt);
      h->publishTwice(first, second, items, [&] { h->setValues(10 * attempt + 5); });
      ASSERT_TRUE(h->waitReceived(seen + 1));
      std::this_thread::sleep_for(20ms);  // the second, if it was accepted
      auto got = h->received();
      ASSERT_LE(got.size(), seen + 2);
      const Observed& o = got.at(seen);
      EXPECT_EQ(seen, o.seq);
      EXPECT_EQ(first, o.stamp);
      if (got.size() == seen + 1)
      {
        dropped = true;
        h->setValues(10 * attempt);  // the values the waiting sample was filled with
        for (size_t i = 0; i < o.names.size(); ++i)
          EXPECT_EQ(h->expectedRow(o.names[i]), o.rows.at(i)) << "the waiting sample changed";
      }
      else
      {
        EXPECT_EQ(seen + 1, got.at(seen + 1).seq);
        EXPECT_EQ(second, got.at(seen + 1).stamp);
      }
      seen = got.size();
    }
    ASSERT_TRUE(dropped) << "no cycle met a waiting sample";

    // The next accepted cycle goes out next.
    const ros::Time next(300, 0);
    h->setValues(7);
    h->publish(next, items);
    ASSERT_TRUE(h->waitReceived(seen + 1));
    const Observed last = h->received().at(seen);
    EXPECT_EQ(seen, last.seq);
    EXPECT_EQ(next, last.stamp);
    for (size_t i = 0; i < last.names.size(); ++i)
      EXPECT_EQ(h->expectedRow(last.names[i]), last.rows.at(i));
  }
}

// Laying the sample out again for fewer items shortens every array and
// rewrites the names. (It also sets the sample's number back to 0, which
// roscpp's own numbering hides: see expectMessage.)
TEST_F(PublishersTest, SecondSetSampleWithFewerItemsShortensTheArrays)
{
  struct Case
  {
    Kind kind;
    std::vector<std::string> expectedBefore;
    std::vector<std::string> expectedAfter;
  };
  // Two items "b_item" and "a_item" first, then "a_item" alone.
  const std::vector<Case> cases = {
    { Kind::JointState, { "b_item", "a_item" }, { "a_item" } },
    { Kind::JointCommand, { "b_item", "a_item" }, { "a_item" } },
    { Kind::ForceTorque, { "a_item", "a_itemOffset", "b_item", "b_itemOffset" }, { "a_item", "a_itemOffset" } },
    { Kind::Imu, { "a_item", "b_item" }, { "a_item" } },
  };
  const std::vector<std::string> two = { "b_item", "a_item" }, one = { "a_item" };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.kind);
    auto h = connectedHarness(c.kind, two);
    h->setValues(1);
    h->setSample(two);
    h->publish(ros::Time(1, 0), two);
    ASSERT_TRUE(h->waitReceived(1));
    expectMessage(*h, h->received().at(0), 0, ros::Time(1, 0), c.expectedBefore);

    h->setSample(one);
    h->setValues(2);
    h->publish(ros::Time(2, 0), one);
    ASSERT_TRUE(h->waitReceived(2));
    expectMessage(*h, h->received().at(1), 1, ros::Time(2, 0), c.expectedAfter);
  }
}

// A cycle offered another number of items than the sample was laid out for
// is dropped: nothing is written past the message's arrays and nothing goes
// out. The next cycle with the laid-out items goes out as the first message.
TEST_F(PublishersTest, CycleWithAnotherNumberOfItemsThanLaidOutIsDropped)
{
  struct Case
  {
    std::string what;
    bool layOutFirst;  // false: the mismatched cycles come before any layout
    std::vector<std::string> laidOut;
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
    { "two offered before any layout", false, {}, { "b_item", "a_item" } },
    { "one laid out, two offered", true, { "a_item" }, { "b_item", "a_item" } },
    { "two laid out, one offered", true, { "b_item", "a_item" }, { "a_item" } },
    { "none laid out, one offered", true, {}, { "a_item" } },
  };
  for (Kind kind : kAllKinds)
    for (const Case& c : cases)
    {
      SCOPED_TRACE(::testing::Message() << kind << ": " << c.what);
      auto h = connectedHarness(kind, { "b_item", "a_item" });
      h->setValues(3);
      if (c.layOutFirst)
        h->setSample(c.laidOut);
      h->publish(ros::Time(5, 0), c.offered);
      std::this_thread::sleep_for(1ms);
      h->publish(ros::Time(6, 0), c.offered);
      if (!c.layOutFirst)
        h->setSample(c.laidOut);

      h->publish(ros::Time(7, 0), c.laidOut);
      ASSERT_TRUE(h->waitReceived(1));
      std::this_thread::sleep_for(20ms);
      auto got = h->received();
      ASSERT_EQ(1u, got.size());
      EXPECT_EQ(0u, got[0].seq);
      EXPECT_EQ(ros::Time(7, 0), got[0].stamp);
      const size_t entriesPerItem = kind == Kind::ForceTorque ? 2 : 1;
      EXPECT_EQ(entriesPerItem * c.laidOut.size(), got[0].rows.size());
    }
}

// On the control path a cycle costs one try of the sample's lock: no lock
// that may wait and no allocation, whether the cycle is accepted or
// dropped. Long names, since a short string is kept without allocating.
TEST_F(PublishersTest, PublishTriesOneLockAndAllocatesNothing)
{
  const std::vector<std::string> items = { "right_ankle_pitch_joint_sensor", "left_ankle_pitch_joint_sensor" };

  // The counters see what they count.
  AllocationCounter::reset();
  LockCounter::reset();
  {
    AllocationCounter::Scope allocations;
    LockCounter::Scope locks;
    std::mutex m;
    AllocationCounter::allocateOnce();
    m.lock();
    m.unlock();
    if (m.try_lock())
      m.unlock();
  }
  ASSERT_EQ(1, AllocationCounter::allocations());
  ASSERT_EQ(1, LockCounter::waitingLocks());
  ASSERT_EQ(1, LockCounter::tryLocks());

  for (Kind kind : kAllKinds)
  {
    SCOPED_TRACE(::testing::Message() << kind);
    auto h = connectedHarness(kind, items);
    h->setValues(1);
    h->setSample(items);

    // The list is built before, as the control cycle's lists are.
    std::function<void(const ros::Time&)> cycle;
    if (auto* j = dynamic_cast<JointHarness<RtJointStatePublisher>*>(h.get()))
    {
      auto list = std::make_shared<RtJointStatePublisher::Joints>(j->list(items));
      cycle = [j, list](const ros::Time& t) { j->publisher().publish(t, *list); };
    }
    else if (auto* jc = dynamic_cast<JointHarness<RtJointCommandPublisher>*>(h.get()))
    {
      auto list = std::make_shared<RtJointCommandPublisher::Joints>(jc->list(items));
      cycle = [jc, list](const ros::Time& t) { jc->publisher().publish(t, *list); };
    }
    else if (auto* ft = dynamic_cast<ForceTorqueHarness*>(h.get()))
    {
      auto list = std::make_shared<RtAtiSensorPublisher::Sensors>(ft->list(items));
      cycle = [ft, list](const ros::Time& t) { ft->publisher().publish(t, *list); };
    }
    else if (auto* imu = dynamic_cast<ImuHarness*>(h.get()))
    {
      auto list = std::make_shared<RtImuSensorPublisher::Sensors>(imu->list(items));
      cycle = [imu, list](const ros::Time& t) { imu->publisher().publish(t, *list); };
    }
    ASSERT_TRUE(cycle);

    AllocationCounter::reset();
    LockCounter::reset();
    const int cycles = 200;
    for (int i = 0; i < cycles; ++i)
    {
      const ros::Time t(400, i);
      {
        AllocationCounter::Scope allocations;
        LockCounter::Scope locks;
        cycle(t);
      }
      // Mostly accepted, with a few back-to-back cycles that meet a waiting
      // sample.
      if (i % 10 != 0)
        std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(0, AllocationCounter::allocations());
    EXPECT_EQ(0, LockCounter::waitingLocks());
    EXPECT_EQ(cycles, LockCounter::tryLocks());
    ASSERT_TRUE(h->waitReceived(1));
  }
}
