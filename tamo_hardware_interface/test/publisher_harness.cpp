// The harnesses of the four monitoring publishers: one harness a publisher,
// over joint records or the test's sensor plug-ins.
#include "publisher_harness.h"
#include "publisher_test_sensors.h"

#include <tamo_hardware_interface/RtAtiSensorPublisher.h>
#include <tamo_hardware_interface/RtImuSensorPublisher.h>
#include <tamo_hardware_interface/RtJointCommandPublisher.h>
#include <tamo_hardware_interface/RtJointStatePublisher.h>

#include <sensor_msgs/JointState.h>
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>

#include <boost/make_shared.hpp>

#include <test_support/received.h>

#include <map>
#include <mutex>

namespace publishers_test
{
namespace
{
using test_support::Received;

// Header fields common to the three message types, so each observe fills them the same way.
template <class Header>
Observed headerOf(const Header& h)
{
  Observed o;
  o.seq = h.seq;
  o.stamp = h.stamp;
  o.frame = h.frame_id;
  return o;
}

// Rows stop at the shortest array, so a mis-sized sample yields fewer rows instead of reading past
// an end; sizes keeps every array's length for expectMessage to check.
Observed observe(const sensor_msgs::JointState& m)
{
  Observed o = headerOf(m.header);
  o.names = m.name;
  o.sizes = { m.name.size(), m.position.size(), m.velocity.size(), m.effort.size() };
  for (size_t i = 0; i < m.name.size() && i < m.position.size() && i < m.velocity.size() && i < m.effort.size(); ++i)
    o.rows.push_back({ m.position[i], m.velocity[i], m.effort[i] });
  return o;
}

// Each row holds force x, y, z then torque x, y, z.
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

// Each row holds orientation x, y, z, w, then angular velocity, then linear acceleration: ten
// values.
Observed observe(const tamo_hardware_msgs::tamoImuSensor& m)
{
  Observed o = headerOf(m.header);
  o.names = m.name;
  o.sizes = { m.name.size(), m.orientation.size(), m.angularVelocity.size(), m.linearAcceleration.size() };
  for (size_t i = 0;
       i < m.name.size() && i < m.orientation.size() && i < m.angularVelocity.size() && i < m.linearAcceleration.size();
       ++i)
  {
    const auto& q = m.orientation[i];
    const auto& w = m.angularVelocity[i];
    const auto& a = m.linearAcceleration[i];
    o.rows.push_back({ q.x, q.y, q.z, q.w, w.x, w.y, w.z, a.x, a.y, a.z });
  }
  return o;
}

// What the four harnesses share: the publisher, its topic's subscriber and
// the cycles, over the list that each builds from its own items.
template <class Publisher, class Msg, class List>
class PublisherHarness : public Harness
{
public:
  // Members are built in declaration order, so the publisher advertises the topic before received_
  // subscribes to it.
  PublisherHarness(ros::NodeHandle& nh, unsigned int queueSize, const std::string& topic)
    : topic_(topic), publisher_(nh, queueSize), received_(nh, topic)
  {
  }
  std::string topic() const override { return topic_; }
  bool connected() override { return received_.connected(); }
  void setSample(const std::vector<std::string>& names) override { publisher_.setSample(list(names)); }
  void publish(const ros::Time& time, const std::vector<std::string>& names) override
  {
    publisher_.publish(time, list(names));
  }
  // Both calls get the same list; between runs after the first, and the second is dropped if the
  // first sample is still waiting to go out.
  void publishTwice(const ros::Time& first, const ros::Time& second, const std::vector<std::string>& names,
                    const std::function<void()>& between) override
  {
    auto l = list(names);
    publisher_.publish(first, l);
    between();
    publisher_.publish(second, l);
  }
  // The list is built once and held by the closure, so each call does only publish; the closure
  // keeps this, so it must not be called after the harness is gone.
  std::function<void(const ros::Time&)> prebuiltCycle(const std::vector<std::string>& names) override
  {
    auto l = std::make_shared<List>(list(names));
    return [this, l](const ros::Time& t) { publisher_.publish(t, *l); };
  }
  // Every message received_ holds, turned into the common Observed form.
  std::vector<Observed> received() override
  {
    std::vector<Observed> out;
    for (const auto& m : received_.messages())
      out.push_back(observe(m));
    return out;
  }

protected:
  // The list the control cycle passes, of the items named.
  virtual List list(const std::vector<std::string>& names) = 0;

private:
  std::string topic_;
  Publisher publisher_;
  Received<Msg> received_;
};

using Joint = robot_hardware_interface::JointInterface;

// commands_ chooses whether expectedRow gives a joint's command values or its state values.
template <class Publisher>
class JointHarness : public PublisherHarness<Publisher, sensor_msgs::JointState, typename Publisher::Joints>
{
public:
  JointHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize, bool commands,
               const std::string& topic)
    : PublisherHarness<Publisher, sensor_msgs::JointState, typename Publisher::Joints>(nh, queueSize, topic),
      commands_(commands)
  {
    // One joint per distinct name; a repeated name replaces the earlier joint.
    for (const auto& name : names)
    {
      auto joint = std::make_shared<Joint>();
      joint->name = name;
      joints_[name] = joint;
    }
  }
  // Joints get values in name order, one apart: with base 10 and joints a and b, a holds 10.1 to
  // 10.6 and b 11.1 to 11.6, so every field of every joint differs.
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
  // at throws for a name the harness did not build.
  std::vector<double> expectedRow(const std::string& entry) override
  {
    const Joint& j = *joints_.at(entry);
    if (commands_)
      return { j.positionCommand, j.velocityCommand, j.effortCommand };
    return { j.position, j.velocity, j.effort };
  }

protected:
  // Keeps the order and repeats of names, since the joint publishers take a vector.
  typename Publisher::Joints list(const std::vector<std::string>& names) override
  {
    typename Publisher::Joints joints;
    for (const auto& name : names)
      joints.push_back(joints_.at(name));
    return joints;
  }

private:
  bool commands_;
  std::map<std::string, std::shared_ptr<Joint>> joints_;
};

// The sensor publishers take a map of sensors by name.
template <class Publisher, class Msg, class Sensor>
class SensorHarness : public PublisherHarness<Publisher, Msg, typename Publisher::Sensors>
{
public:
  SensorHarness(ros::NodeHandle& nh, unsigned int queueSize, const std::string& topic)
    : PublisherHarness<Publisher, Msg, typename Publisher::Sensors>(nh, queueSize, topic)
  {
  }

protected:
  // The map sorts by name and merges repeats, which is the order the sensor publishers emit.
  typename Publisher::Sensors list(const std::vector<std::string>& names) override
  {
    typename Publisher::Sensors sensors;
    for (const auto& name : names)
      sensors[name] = sensors_.at(name);
    return sensors;
  }

  // Filled by each sensor harness's constructor, keyed by name.
  std::map<std::string, boost::shared_ptr<Sensor>> sensors_;
};

class ForceTorqueHarness
  : public SensorHarness<RtAtiSensorPublisher, tamo_hardware_msgs::tamoAtiSensor, TestForceTorqueSensor>
{
public:
  ForceTorqueHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize)
    : SensorHarness(nh, queueSize, "/force_torque_states")
  {
    for (const auto& name : names)
    {
      auto sensor = boost::make_shared<TestForceTorqueSensor>();
      sensor->name = name;
      sensor->makeHandle(name, "");
      sensors_[name] = sensor;
    }
  }
  // With base 5 the first sensor's force is 5.01 to 5.03, torque 5.04 to 5.06, force offset 5.07
  // to 5.09 and torque offset 5.10 to 5.12; the next sensor starts at 6.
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
  // An exact sensor name gives its force and torque; otherwise a name ending in "Offset" gives the
  // offsets of the sensor named by the rest, so "leftOffset" maps to sensor "left". The exact
  // match comes first, so a sensor whose own name ends in "Offset" still matches itself.
  std::vector<double> expectedRow(const std::string& entry) override
  {
    auto found = sensors_.find(entry);
    if (found != sensors_.end())
    {
      const TestForceTorqueSensor& s = *found->second;
      return { s.force[0], s.force[1], s.force[2], s.torque[0], s.torque[1], s.torque[2] };
    }
    const std::string suffix = "Offset";
    // The size test keeps a bare "Offset" from being stripped to an empty name.
    if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
    {
      found = sensors_.find(entry.substr(0, entry.size() - suffix.size()));
      if (found != sensors_.end())
      {
        const TestForceTorqueSensor& s = *found->second;
        return { s.forceOffset[0],  s.forceOffset[1],  s.forceOffset[2],
                 s.torqueOffset[0], s.torqueOffset[1], s.torqueOffset[2] };
      }
    }
    // Records a failure without stopping; the empty row then fails the row comparison too.
    ADD_FAILURE() << "no sensor for entry " << entry;
    return {};
  }
};

class ImuHarness : public SensorHarness<RtImuSensorPublisher, tamo_hardware_msgs::tamoImuSensor, TestImuSensor>
{
public:
  ImuHarness(ros::NodeHandle& nh, const std::vector<std::string>& names, unsigned int queueSize)
    : SensorHarness(nh, queueSize, "/imu_states")
  {
    for (const auto& name : names)
    {
      auto imu = boost::make_shared<TestImuSensor>();
      imu->makeHandle(name);
      sensors_[name] = imu;
    }
  }
  // With base 5 the first IMU's orientation is 5.01 to 5.04, angular velocity 5.05 to 5.07 and
  // acceleration 5.08 to 5.10; covariances are set to -1, which no published field carries.
  void setValues(double base) override
  {
    double v = base;
    for (auto& entry : sensors_)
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
    const TestImuSensor& s = *sensors_.at(entry);
    return { s.orientation[0],        s.orientation[1],       s.orientation[2],     s.orientation[3],
             s.angularVelocity[0],    s.angularVelocity[1],   s.angularVelocity[2], s.linearAcceleration[0],
             s.linearAcceleration[1], s.linearAcceleration[2] };
  }
};
}  // namespace

// Names a kind in test output; a value outside the enum prints nothing.
std::ostream& operator<<(std::ostream& os, Kind k)
{
  switch (k)
  {
    case Kind::JointState: return os << "joint states";
    case Kind::JointCommand: return os << "joint commands";
    case Kind::ForceTorque: return os << "force-torque";
    case Kind::Imu: return os << "IMU";
  }
  return os;
}

// Each topic matches the one its publisher hard-codes, and only the command harness compares
// against command values; a kind outside the enum gives nullptr.
std::unique_ptr<Harness> makeHarness(ros::NodeHandle& nh, Kind kind, const std::vector<std::string>& names,
                                     unsigned int queueSize)
{
  switch (kind)
  {
    case Kind::JointState:
      return std::make_unique<JointHarness<RtJointStatePublisher>>(nh, names, queueSize, false,
                                                                   "/hardware_joint_states");
    case Kind::JointCommand:
      return std::make_unique<JointHarness<RtJointCommandPublisher>>(nh, names, queueSize, true,
                                                                     "/hardware_joint_commands");
    case Kind::ForceTorque: return std::make_unique<ForceTorqueHarness>(nh, names, queueSize);
    case Kind::Imu: return std::make_unique<ImuHarness>(nh, names, queueSize);
  }
  return nullptr;
}

// Rows are compared with expectedRow at the time of this call, so values must not be changed
// between the publish being checked and this check.
void expectMessage(Harness& h, const Observed& o, uint32_t seq, const ros::Time& stamp,
                   const std::vector<std::string>& names)
{
  EXPECT_EQ(seq, o.seq);
  EXPECT_EQ(stamp, o.stamp);
  EXPECT_EQ("0", o.frame);
  EXPECT_EQ(names, o.names);
  for (size_t size : o.sizes)
    EXPECT_EQ(names.size(), size) << "an array not sized with the names";
  // ASSERT stops here on a row-count mismatch, before the loop indexes rows.
  ASSERT_EQ(names.size(), o.rows.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(h.expectedRow(names[i]), o.rows[i]) << "entry " << i << " (" << names[i] << ")";
}

}  // namespace publishers_test
