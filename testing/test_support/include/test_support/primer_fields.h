#ifndef TEST_SUPPORT_PRIMER_FIELDS_H
#define TEST_SUPPORT_PRIMER_FIELDS_H

// The shared-memory fields that the transmission primer reads and writes,
// created in a test's QLXCore as a robot's schedule would create them, and a
// watcher that records every change of the offset-mode words. Only packages
// that depend on quillex and tamo_transmissions include this header.

#include <quillex/QLXClient.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

#include <endian.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support
{
enum class PrimerLimb
{
  RightAnkle,
  LeftAnkle,
  RightWrist,
  LeftWrist,
  Torso
};

// Node path of a limb's fields and the actuator element node name that a
// robot description gives for it.
inline std::string primerLimbNode(PrimerLimb limb)
{
  switch (limb)
  {
    case PrimerLimb::RightAnkle: return "/right_leg/ankle";
    case PrimerLimb::LeftAnkle: return "/left_leg/ankle";
    case PrimerLimb::RightWrist: return "/right_arm/talvex1";
    case PrimerLimb::LeftWrist: return "/left_arm/talvex1";
    case PrimerLimb::Torso: return "/trunk";
  }
  return "";
}

inline bool primerLimbIsWrist(PrimerLimb limb)
{
  return limb == PrimerLimb::RightWrist || limb == PrimerLimb::LeftWrist;
}

// The paths of one limb's fields. Ankles and torso: sensors under the left
// (roll) and right (pitch) actuator, an offset and a mode word per actuator.
// Wrists: sensors under wrist_left (roll) and wrist_right (pitch), a position
// per pushrod.
struct PrimerLimbPaths
{
  std::string roll, pitch;
  std::string leftValue, rightValue;  // offsets (ankle, torso) or positions (wrist)
  std::string leftMode, rightMode;    // empty for a wrist
};

inline PrimerLimbPaths primerLimbPaths(PrimerLimb limb)
{
  const std::string n = primerLimbNode(limb);
  PrimerLimbPaths p;
  if (primerLimbIsWrist(limb))
  {
    p.roll = n + "/wrist_left/JointAPS_Angle_Rad";
    p.pitch = n + "/wrist_right/JointAPS_Angle_Rad";
    p.leftValue = n + "/wrist_left/currentPosMeters";
    p.rightValue = n + "/wrist_right/currentPosMeters";
  }
  else
  {
    p.roll = n + "/left_actuator/JointAPS_Angle_Rad";
    p.pitch = n + "/right_actuator/JointAPS_Angle_Rad";
    p.leftValue = n + "/left_actuator/EncPosOffset_m";
    p.rightValue = n + "/right_actuator/EncPosOffset_m";
    p.leftMode = n + "/left_actuator/EncPosOffsetMode";
    p.rightMode = n + "/right_actuator/EncPosOffsetMode";
  }
  return p;
}

// The left and right values that the kinematics give for a limb's sensor
// angles, as the primer is to write them (offsets or wrist positions).
inline std::pair<float, float> primerExpectedValues(PrimerLimb limb, float roll, float pitch)
{
  using namespace robot_transmission_interface;
  Eigen::Vector2d p;
  switch (limb)
  {
    case PrimerLimb::RightAnkle:
    case PrimerLimb::LeftAnkle:
      p = AnklePushrodTransmission(true, true).getPushrodPositionsFromAngles(Eigen::Vector2d(pitch, roll));
      break;
    case PrimerLimb::Torso:
      p = TorsoPushrodTransmission().getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
      break;
    case PrimerLimb::RightWrist:
      // A right wrist's positions are the negated kinematic outputs.
      p = -WristPushrodTransmission(RobotSide::RIGHT).getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
      break;
    case PrimerLimb::LeftWrist:
      // A left wrist's roll enters negated.
      p = WristPushrodTransmission(RobotSide::LEFT).getPushrodPositionsFromAngles(Eigen::Vector2d(-roll, pitch));
      break;
  }
  return { static_cast<float>(p[0]), static_cast<float>(p[1]) };
}

// A robot description whose transmissions have one actuator each, with the
// given node names.
inline std::string primerDescription(const std::vector<std::string>& actuatorNodes)
{
  std::string urdf = "<robot name=\"tamo\">\n";
  int i = 0;
  for (const auto& node : actuatorNodes)
  {
    const std::string n = std::to_string(i++);
    urdf += "  <transmission name=\"t" + n + "\">\n    <type>robot_transmission_interface/Test</type>\n" +
            "    <joint name=\"j" + n + "\"><role>pitch</role></joint>\n" + "    <actuator name=\"a" + n +
            "\"><node name=\"" + node + "\"/><api name=\"test_api\"/></actuator>\n  </transmission>\n";
  }
  return urdf + "</robot>\n";
}

// A joint of a limb's transmission, declared in the description with
// position limits (rad), or as a continuous joint when not limited.
struct PrimerJoint
{
  std::string name;
  std::string role;
  double lower = -1.0;
  double upper = 1.0;
  bool limited = true;
};

// A description with one transmission per entry: the transmission is named
// after its limb's actuator node ("t0", "t1", ...), lists the joints given,
// each declared with its limits, and two actuators on that node.
inline std::string
primerDescriptionWithJoints(const std::vector<std::pair<std::string, std::vector<PrimerJoint>>>& transmissions)
{
  std::string joints, body;
  int i = 0;
  for (const auto& [node, limbJoints] : transmissions)
  {
    const std::string n = std::to_string(i++);
    body += "  <transmission name=\"t" + n + "\">\n    <type>robot_transmission_interface/Test</type>\n";
    for (const auto& joint : limbJoints)
    {
      if (joint.limited)
        joints += "  <joint name=\"" + joint.name + "\" type=\"revolute\"><limit lower=\"" +
                  std::to_string(joint.lower) + "\" upper=\"" + std::to_string(joint.upper) +
                  "\" effort=\"100\" velocity=\"2\"/></joint>\n";
      else
        joints += "  <joint name=\"" + joint.name + "\" type=\"continuous\"/>\n";
      body += "    <joint name=\"" + joint.name + "\"><role>" + joint.role + "</role></joint>\n";
    }
    for (const char* side : { "left", "right" })
      body += "    <actuator name=\"a" + n + "_" + side + "\"><node name=\"" + node + "/" + side +
              "_actuator\"/><api name=\"test_api\"/></actuator>\n";
    body += "  </transmission>\n";
  }
  return "<robot name=\"tamo\">\n" + joints + body + "</robot>\n";
}

// Creates and reads the fields in the QLXCore at uri.
class PrimerFields
{
public:
  // What offsets and positions hold before the primer writes them.
  static constexpr float kUntouched = 12345.0f;

  explicit PrimerFields(const std::string& uri) : client_(uri) {}

  void create(const std::string& path, const std::string& type, int size, const std::string& byteOrder = "big")
  {
    resources_.emplace(path, client_.createResource(path, type, 0, size, byteOrder, "primer test field"));
  }

  // All fields of a limb, with the schedule's usual declarations; the mode
  // words as modeType of modeSize bytes.
  void createLimb(PrimerLimb limb, float roll, float pitch, const std::string& modeType = "int16", int modeSize = 2)
  {
    createLimbExcept(limb, roll, pitch, "", modeType, modeSize);
  }

  // The same, leaving out the field at skipPath.
  void createLimbExcept(PrimerLimb limb, float roll, float pitch, const std::string& skipPath,
                        const std::string& modeType = "int16", int modeSize = 2)
  {
    const PrimerLimbPaths p = primerLimbPaths(limb);
    for (const auto& angle : { std::make_pair(p.roll, roll), std::make_pair(p.pitch, pitch) })
    {
      if (angle.first == skipPath)
        continue;
      create(angle.first, "float32", 4);
      setFloat(angle.first, angle.second);
    }
    for (const auto& value : { p.leftValue, p.rightValue })
    {
      if (value == skipPath)
        continue;
      create(value, "float32", 4);
      setFloat(value, kUntouched);
    }
    for (const auto& mode : { p.leftMode, p.rightMode })
    {
      if (mode.empty() || mode == skipPath)
        continue;
      create(mode, modeType, modeSize);
    }
  }

  void setFloat(const std::string& path, float value)
  {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = htobe32(bits);
    std::memcpy(ptr(path), &bits, sizeof bits);
  }

  float getFloat(const std::string& path)
  {
    std::uint32_t bits;
    std::memcpy(&bits, ptr(path), sizeof bits);
    bits = be32toh(bits);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // The big-endian word of the field's declared width (2 or 4 bytes).
  std::uint32_t getWord(const std::string& path)
  {
    const QLX::Resource& r = resources_.at(path);
    if (r.getInfo().size == 4)
    {
      std::uint32_t v;
      std::memcpy(&v, ptr(path), sizeof v);
      return be32toh(v);
    }
    std::uint16_t v;
    std::memcpy(&v, ptr(path), sizeof v);
    return be16toh(v);
  }

  // The raw bytes of a field.
  std::vector<unsigned char> bytes(const std::string& path)
  {
    const QLX::Resource& r = resources_.at(path);
    const auto* at = static_cast<const unsigned char*>(ptr(path));
    return std::vector<unsigned char>(at, at + r.getInfo().size);
  }

  void* ptr(const std::string& path) { return resources_.at(path).getPtr(QLX::Resource::READ); }

  bool has(const std::string& path) const { return resources_.count(path) != 0; }

private:
  QLX::QLXClient client_;
  std::map<std::string, QLX::Resource> resources_;
};

// Polls mode words (every 100 microseconds) from construction to stop() and
// records every state of them that differs from the one before. A state is
// taken by reading all words until two readings agree, so that it never mixes
// values from before and after one write.
class ModeWordWatcher
{
public:
  ModeWordWatcher(PrimerFields& fields, std::vector<std::string> paths) : fields_(fields), paths_(std::move(paths))
  {
    states_.push_back(read());
    thread_ = std::thread([this] { run(); });
  }
  ~ModeWordWatcher() { stop(); }
  ModeWordWatcher(const ModeWordWatcher&) = delete;
  ModeWordWatcher& operator=(const ModeWordWatcher&) = delete;

  void stop()
  {
    running_ = false;
    if (thread_.joinable())
      thread_.join();
  }

  // The words seen away from 0, in the order in which they left 0; a word
  // that stays away from 0 over several states counts once.
  std::vector<std::string> pulses() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (size_t s = 1; s < states_.size(); ++s)
      for (size_t i = 0; i < paths_.size(); ++i)
        if (states_[s][i] != 0 && states_[s - 1][i] == 0)
          out.push_back(paths_[i]);
    return out;
  }

  // The most words away from 0 in one state.
  size_t mostAtOnce() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t most = 0;
    for (const auto& state : states_)
    {
      size_t n = 0;
      for (auto v : state)
        n += v != 0 ? 1 : 0;
      most = std::max(most, n);
    }
    return most;
  }

  // Every value other than 0 that a word took.
  std::vector<std::uint32_t> valuesAwayFromZero() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> out;
    for (const auto& state : states_)
      for (auto v : state)
        if (v != 0 && std::find(out.begin(), out.end(), v) == out.end())
          out.push_back(v);
    return out;
  }

  // True once some word has been seen away from 0.
  bool sawPulse() const { return mostAtOnce() > 0; }

private:
  std::vector<std::uint32_t> readOnce()
  {
    std::vector<std::uint32_t> values;
    for (const auto& p : paths_)
      values.push_back(fields_.getWord(p));
    return values;
  }

  std::vector<std::uint32_t> read()
  {
    auto values = readOnce();
    for (auto again = readOnce(); again != values; again = readOnce())
      values = again;
    return values;
  }

  void run()
  {
    while (running_)
    {
      auto now = read();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (now != states_.back())
          states_.push_back(std::move(now));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  PrimerFields& fields_;
  std::vector<std::string> paths_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint32_t>> states_;
  std::atomic<bool> running_{ true };
  std::thread thread_;
};

}  // namespace test_support

#endif
