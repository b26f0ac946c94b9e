/*
 * Tests the transmission handles and interfaces against RecordingTransmission, a fake that logs
 * each mapping it is asked for and moves values across scaled. Values owns the doubles of a
 * 2-actuator, 2-joint transmission and lends pointers to them through ActuatorData and JointData.
 * kind<Handle> wraps construction plus one propagate behind a common signature, so allKinds drives
 * all eight handle kinds through the same cases, each with the call sequence it must produce. The
 * tests cover constructor validation messages, which mappings run and what they write, left-out
 * quantities, handle copies, and interfaces running handles in name order while following
 * registrations, replacements and copies.
 */
#include <gtest/gtest.h>

#include <transmission_interface/transmission_interface.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace transmission_interface;

namespace
{
// Records the mappings called on it; each mapping copies its quantity
// element-wise (first min(n_act, n_jnt) entries), scaled by 10 towards joints
// and by 0.1 towards actuators.
class RecordingTransmission : public Transmission
{
public:
  // The log is borrowed and must outlive the transmission; the tag prefixes each entry so several
  // transmissions can share one log.
  RecordingTransmission(std::size_t n_act, std::size_t n_jnt, std::vector<std::string>* log, std::string tag = "")
    : n_act_(n_act), n_jnt_(n_jnt), log_(log), tag_(std::move(tag))
  {
  }

  void actuatorToJointEffort(const ActuatorData& a, JointData& j) override
  {
    toJoint("a2j effort", a.effort, j.effort);
  }
  void actuatorToJointVelocity(const ActuatorData& a, JointData& j) override
  {
    toJoint("a2j velocity", a.velocity, j.velocity);
  }
  void actuatorToJointPosition(const ActuatorData& a, JointData& j) override
  {
    toJoint("a2j position", a.position, j.position);
  }
  void jointToActuatorEffort(const JointData& j, ActuatorData& a) override
  {
    toActuator("j2a effort", j.effort, a.effort);
  }
  void jointToActuatorVelocity(const JointData& j, ActuatorData& a) override
  {
    toActuator("j2a velocity", j.velocity, a.velocity);
  }
  void jointToActuatorPosition(const JointData& j, ActuatorData& a) override
  {
    toActuator("j2a position", j.position, a.position);
  }
  std::size_t numActuators() const override { return n_act_; }
  std::size_t numJoints() const override { return n_jnt_; }

private:
  void toJoint(const char* what, const std::vector<double*>& from, std::vector<double*>& to)
  {
    // Logged before copying, so a call with empty vectors would still show up in the log.
    log_->push_back(tag_ + what);
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
    {
      *to[i] = *from[i] * 10.0;
    }
  }
  void toActuator(const char* what, const std::vector<double*>& from, std::vector<double*>& to)
  {
    log_->push_back(tag_ + what);
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
    {
      *to[i] = *from[i] * 0.1;
    }
  }

  // Reported through numActuators and numJoints, which the handle constructors compare against the
  // lent vector sizes.
  std::size_t n_act_, n_jnt_;
  std::vector<std::string>* log_;
  std::string tag_;
};

// Values of a 2-actuator, 2-joint transmission.
struct Values
{
  // Zero-initialized so that any slot no mapping wrote still reads 0.0, which later tests check
  // against.
  double ap[2] = {}, av[2] = {}, ae[2] = {};
  double jp[2] = {}, jv[2] = {}, je[2] = {};

  // The pointers lead into this object, which must outlive every data struct and handle built from
  // it.
  ActuatorData actuators()
  {
    ActuatorData d;
    d.position = { &ap[0], &ap[1] };
    d.velocity = { &av[0], &av[1] };
    d.effort = { &ae[0], &ae[1] };
    return d;
  }
  JointData joints()
  {
    JointData d;
    d.position = { &jp[0], &jp[1] };
    d.velocity = { &jv[0], &jv[1] };
    d.effort = { &je[0], &je[1] };
    return d;
  }
};

// Builds a handle of one of the eight kinds and propagates it once.
typedef std::function<void(const std::string&, Transmission*, const ActuatorData&, const JointData&)> MakeAndPropagate;

template <class Handle>
MakeAndPropagate kind()
{
  // The handle lives only for the lambda's body, so a test that needs it afterwards must build it
  // directly.
  return [](const std::string& name, Transmission* t, const ActuatorData& a, const JointData& j) {
    Handle h(name, t, a, j);
    EXPECT_EQ(h.getName(), name);
    h.propagate();
  };
}

struct Kind
{
  const char* name;
  MakeAndPropagate make;
  std::vector<std::string> calls;  // what one propagate() calls, in order
};

// A function-local static built on first use and shared by every test.
const std::vector<Kind>& allKinds()
{
  // clang-format off
  static const std::vector<Kind> kinds = {
    { "ActuatorToJointStateHandle", kind<ActuatorToJointStateHandle>(),
      { "a2j position", "a2j velocity", "a2j effort" } },
    { "ActuatorToJointPositionHandle", kind<ActuatorToJointPositionHandle>(), { "a2j position" } },
    { "ActuatorToJointVelocityHandle", kind<ActuatorToJointVelocityHandle>(), { "a2j velocity" } },
    { "ActuatorToJointEffortHandle", kind<ActuatorToJointEffortHandle>(), { "a2j effort" } },
    { "JointToActuatorStateHandle", kind<JointToActuatorStateHandle>(),
      { "j2a position", "j2a velocity", "j2a effort" } },
    { "JointToActuatorPositionHandle", kind<JointToActuatorPositionHandle>(), { "j2a position" } },
    { "JointToActuatorVelocityHandle", kind<JointToActuatorVelocityHandle>(), { "j2a velocity" } },
    { "JointToActuatorEffortHandle", kind<JointToActuatorEffortHandle>(), { "j2a effort" } },
  };
  // clang-format on
  return kinds;
}
}  // namespace

// Every kind must throw with "Cannot create transmission handle 'h': " plus the case's message,
// and the log must stay empty, showing that validation ends before any mapping runs.
TEST(TransmissionHandle, EveryKindRejectsDataThatDoesNotFitTheTransmission)
{
  struct Case
  {
    const char* what;
    bool with_transmission;
    std::function<void(ActuatorData&, JointData&)> spoil;
    const char* message;  // after "Cannot create transmission handle 'h': "
  };
  // The third pointer for the "too many" case; it is declared before the cases because that lambda
  // captures it by reference.
  double extra = 0.0;
  // clang-format off
  const std::vector<Case> cases = {
    { "no transmission", false, [](ActuatorData&, JointData&) {}, "no transmission given." },
    { "all data empty", true,
      [](ActuatorData& a, JointData& j) {
        a = ActuatorData();
        j = JointData();
      },
      "all actuator and joint data vectors are empty." },
    { "too many actuator positions", true, [&](ActuatorData& a, JointData&) { a.position.push_back(&extra); },
      "actuator position data has 3 entries, the transmission has 2 actuators." },
    { "too few actuator efforts", true, [](ActuatorData& a, JointData&) { a.effort.pop_back(); },
      "actuator effort data has 1 entries, the transmission has 2 actuators." },
    { "too few joint velocities", true, [](ActuatorData&, JointData& j) { j.velocity.pop_back(); },
      "joint velocity data has 1 entries, the transmission has 2 joints." },
    { "null actuator velocity", true, [](ActuatorData& a, JointData&) { a.velocity[1] = nullptr; },
      "actuator velocity data holds a null pointer." },
    { "null joint effort", true, [](ActuatorData&, JointData& j) { j.effort[0] = nullptr; },
      "joint effort data holds a null pointer." },
    { "null joint position with all else empty", true,
      [](ActuatorData& a, JointData& j) {
        // Two null pointers are not empty data, so the null check still runs and reports them
        // although every other vector is empty.
        a = ActuatorData();
        j = JointData();
        j.position = { nullptr, nullptr };
      },
      "joint position data holds a null pointer." },
  };
  // clang-format on

  for (const Kind& k : allKinds())
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      std::vector<std::string> log;
      // A fresh transmission, log and Values per case keep one case's damage out of the next.
      RecordingTransmission t(2, 2, &log);
      Values v;
      ActuatorData a = v.actuators();
      JointData j = v.joints();
      c.spoil(a, j);
      try
      {
        k.make("h", c.with_transmission ? &t : nullptr, a, j);
        // Reached only when construction did not throw.
        ADD_FAILURE() << "no exception";
      }
      catch (const TransmissionInterfaceException& e)
      {
        EXPECT_EQ(std::string(e.what()), std::string("Cannot create transmission handle 'h': ") + c.message);
      }
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST(TransmissionHandle, EachKindCallsItsMappingsInOrderOverTheLentValues)
{
  for (const Kind& k : allKinds())
  {
    SCOPED_TRACE(k.name);
    std::vector<std::string> log;
    RecordingTransmission t(2, 2, &log);
    Values v;
    // Sources sit in opposite slots, actuators at index 1 and joints at index 0, so each direction
    // writes a slot the other never seeds: a2j position sets jp[1] = 1.0 * 10 = 10.0, and j2a
    // position sets ap[0] = 10.0 * 0.1 = 1.0.
    v.ap[1] = 1.0;
    v.av[1] = 2.0;
    v.ae[1] = 3.0;
    v.jp[0] = 10.0;
    v.jv[0] = 20.0;
    v.je[0] = 30.0;
    k.make("h", &t, v.actuators(), v.joints());
    EXPECT_EQ(log, k.calls);

    // Each mapping wrote its destination from the lent source values; the
    // others left theirs alone.
    struct Destination
    {
      const char* call;
      double value;
      double mapped;
    };
    // The values are read after propagate; each entry pairs a destination with what its mapping
    // would write.
    const Destination destinations[] = {
      { "a2j position", v.jp[1], 10.0 }, { "a2j velocity", v.jv[1], 20.0 }, { "a2j effort", v.je[1], 30.0 },
      { "j2a position", v.ap[0], 1.0 },  { "j2a velocity", v.av[0], 2.0 },  { "j2a effort", v.ae[0], 3.0 },
    };
    for (const Destination& d : destinations)
    {
      // A destination may change only when its mapping is in the kind's expected calls; otherwise
      // it must still be 0.0.
      const bool called = std::find(k.calls.begin(), k.calls.end(), d.call) != k.calls.end();
      EXPECT_DOUBLE_EQ(d.value, called ? d.mapped : 0.0) << d.call;
    }
  }
}

TEST(TransmissionHandle, QuantityLeftOutOfTheDataIsNotHandedToTheTransmission)
{
  // Only positions are lent: the checks accept it, and the state handles map
  // position alone instead of giving the transmission empty vectors.
  for (const Kind& k : allKinds())
  {
    SCOPED_TRACE(k.name);
    std::vector<std::string> log;
    RecordingTransmission t(2, 2, &log);
    Values v;
    // Velocity and effort vectors are left empty on both sides.
    ActuatorData a;
    a.position = v.actuators().position;
    JointData j;
    j.position = v.joints().position;
    k.make("h", &t, a, j);
    // The expected log is the kind's calls narrowed to positions: a state handle gives just its
    // position call, and a velocity or effort handle gives none.
    std::vector<std::string> expected;
    for (const std::string& call : k.calls)
    {
      if (call.find("position") != std::string::npos)
      {
        expected.push_back(call);
      }
    }
    EXPECT_EQ(log, expected);
  }
}

TEST(TransmissionHandle, CopiesOfAHandleMapTheCurrentValues)
{
  std::vector<std::string> log;
  RecordingTransmission t(2, 2, &log);
  Values v;
  ActuatorToJointPositionHandle original("h", &t, v.actuators(), v.joints());
  // The copy keeps the same pointers, so it reads the 0.5 written afterwards and sets jp[0] = 0.5
  // * 10 = 5.0.
  ActuatorToJointPositionHandle copy = original;
  v.ap[0] = 0.5;
  copy.propagate();
  EXPECT_EQ(v.jp[0], 5.0);
}

TEST(TransmissionInterface, PropagateRunsEveryHandleInNameOrder)
{
  std::vector<std::string> log;
  RecordingTransmission wrist(2, 2, &log, "wrist ");
  RecordingTransmission ankle(2, 2, &log, "ankle ");
  Values w, a;

  ActuatorToJointStateInterface state;
  // Wrist is registered before ankle, yet ankle's calls come first: propagate follows name order,
  // not registration order.
  state.registerHandle(ActuatorToJointStateHandle("wrist", &wrist, w.actuators(), w.joints()));
  state.registerHandle(ActuatorToJointStateHandle("ankle", &ankle, a.actuators(), a.joints()));
  state.propagate();
  EXPECT_EQ(log, (std::vector<std::string>{ "ankle a2j position", "ankle a2j velocity", "ankle a2j effort",
                                            "wrist a2j position", "wrist a2j velocity", "wrist a2j effort" }));

  log.clear();
  JointToActuatorEffortInterface effort;
  effort.registerHandle(JointToActuatorEffortHandle("wrist", &wrist, w.actuators(), w.joints()));
  effort.registerHandle(JointToActuatorEffortHandle("ankle", &ankle, a.actuators(), a.joints()));
  effort.propagate();
  EXPECT_EQ(log, (std::vector<std::string>{ "ankle j2a effort", "wrist j2a effort" }));
  // getNames returns the same sorted order that propagate uses.
  EXPECT_EQ(effort.getNames(), (std::vector<std::string>{ "ankle", "wrist" }));
}

// The handles that propagate() runs follow every registration: one added
// after a propagate, one replaced under its name, one registered through the
// resource manager itself; a copy of the interface runs its own copies.
TEST(TransmissionInterface, PropagateFollowsRegistrationsReplacementsAndCopies)
{
  std::vector<std::string> log;
  RecordingTransmission wrist(2, 2, &log, "wrist ");
  RecordingTransmission ankle(2, 2, &log, "ankle ");
  RecordingTransmission torso(2, 2, &log, "torso ");
  RecordingTransmission other(2, 2, &log, "other ");
  Values w, a, t, o;

  JointToActuatorEffortInterface effort;
  effort.registerHandle(JointToActuatorEffortHandle("wrist", &wrist, w.actuators(), w.joints()));
  // This propagate runs before ankle exists; the next one must still include ankle, so nothing is
  // fixed at the first propagate.
  effort.propagate();
  effort.registerHandle(JointToActuatorEffortHandle("ankle", &ankle, a.actuators(), a.joints()));
  log.clear();
  effort.propagate();
  EXPECT_EQ(log, (std::vector<std::string>{ "ankle j2a effort", "wrist j2a effort" }));

  // Replaced under its name: the new transmission, in the same place.
  effort.registerHandle(JointToActuatorEffortHandle("ankle", &other, o.actuators(), o.joints()));
  // Registration through the base class reference must reach propagate just like the derived call.
  hardware_interface::ResourceManager<JointToActuatorEffortHandle>& manager = effort;
  manager.registerHandle(JointToActuatorEffortHandle("torso", &torso, t.actuators(), t.joints()));
  log.clear();
  effort.propagate();
  EXPECT_EQ(log, (std::vector<std::string>{ "other j2a effort", "torso j2a effort", "wrist j2a effort" }));

  // Both copies are taken before the original changes; the expected log shows the copy, then the
  // assigned one, each still running other, then the original with ankle back in place.
  JointToActuatorEffortInterface copy(effort);
  JointToActuatorEffortInterface assigned;
  assigned = effort;
  // A change to the original reaches neither copy.
  effort.registerHandle(JointToActuatorEffortHandle("ankle", &ankle, a.actuators(), a.joints()));
  log.clear();
  copy.propagate();
  assigned.propagate();
  effort.propagate();
  EXPECT_EQ(log, (std::vector<std::string>{ "other j2a effort", "torso j2a effort", "wrist j2a effort",
                                            "other j2a effort", "torso j2a effort", "wrist j2a effort",
                                            "ankle j2a effort", "torso j2a effort", "wrist j2a effort" }));
}

TEST(TransmissionInterface, EmptyInterfacePropagatesNothingAndUnknownNameThrows)
{
  // With no handles, propagate must return without doing anything, and looking up an unknown name
  // throws.
  JointToActuatorPositionInterface iface;
  iface.propagate();
  EXPECT_THROW(iface.getHandle("ankle"), hardware_interface::HardwareInterfaceException);
}
