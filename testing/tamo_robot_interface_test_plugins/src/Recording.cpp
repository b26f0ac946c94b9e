/*
 * Writes a text line into one process-wide journal when test actuators, joints, force-torque
 * sensors and transmissions are built, destroyed, initialised or updated, so tests can check which
 * calls happened and in what order. Journal is a mutex-guarded singleton that also holds faults
 * set by a test: names whose initialize throws, per-actuator vector sizes, and pointers to leave
 * off their vectors. The plug-ins read these faults during initialize, and clear resets the events
 * and all three fault stores together. RecordingTransmission copies values element by element
 * between actuator and joint data and keeps each call's data by operation name.
 */
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <algorithm>
#include <stdexcept>

namespace tamo_test
{
Journal& Journal::instance()
{
  // A function-local static is built once, on the first call, and C++11 makes that first
  // construction thread-safe; every plug-in in the process then shares this one journal.
  static Journal journal;
  return journal;
}

void Journal::record(const std::string& event)
{
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
}

std::vector<std::string> Journal::events() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so a caller can walk the result while other threads keep
  // recording.
  return events_;
}

std::vector<std::string> Journal::events(const std::string& prefix) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // An event matches when it starts with the prefix: "initialize" matches "initialize act_1 /n"
  // but not "talvex initialize ...", and an empty prefix matches every event.
  for (const auto& e : events_)
    if (e.compare(0, prefix.size(), prefix) == 0)
      out.push_back(e);
  return out;
}

void Journal::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The fault stores are emptied along with the events, so a test that clears between cases also
  // drops failures and sizes set for the previous case.
  events_.clear();
  failing_.clear();
  sizes_.clear();
  misplaced_.clear();
}

void Journal::failOn(const std::string& name)
{
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.insert(name);
}

bool Journal::shouldFail(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failing_.count(name) != 0;
}

void Journal::sizeVector(const std::string& actuator, const std::string& vector, std::size_t size)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is the (actuator, vector) pair; a second call for the same pair replaces the earlier
  // size.
  sizes_[{ actuator, vector }] = size;
}

std::size_t Journal::vectorSize(const std::string& actuator, const std::string& vector, std::size_t otherwise) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sizes_.find({ actuator, vector });
  // Gives the fallback when no size was set for that pair; FourValueTalvexActuator passes 4.
  return found == sizes_.end() ? otherwise : found->second;
}

void Journal::misplacePointer(const std::string& actuator, const std::string& pointer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  misplaced_.insert({ actuator, pointer });
}

bool Journal::pointerMisplaced(const std::string& actuator, const std::string& pointer) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return misplaced_.count({ actuator, pointer }) != 0;
}

RecordingActuator::~RecordingActuator() { Journal::instance().record("destroy actuator " + name); }

void RecordingActuator::initialize(const std::string& node, QLX::QLXClient* client)
{
  // The client is stored before the fault check, so a test can still inspect it after a
  // told-to-fail initialize.
  this->client = client;
  Journal::instance().record("initialize " + name + " " + node);
  // Throws only after the call is recorded, so the journal lists the attempt; a failing case
  // expects both the "initialize a /n" event and the error.
  if (Journal::instance().shouldFail(name))
    throw std::runtime_error("actuator " + name + " told to fail");
}

void RecordingActuator::updateStateData(const ros::Time&) { Journal::instance().record("updateStateData " + name); }

void RecordingActuator::updateStateCommand(const ros::Time&)
{
  Journal::instance().record("updateStateCommand " + name);
}

void RecordingActuator::updateModeData() { Journal::instance().record("updateModeData " + name); }

void RecordingActuator::setStateData(const ros::Time&) { Journal::instance().record("setStateData " + name); }

void RecordingActuator::getStateCommand(const ros::Time&) { Journal::instance().record("getStateCommand " + name); }

RecordingTalvexActuator::~RecordingTalvexActuator() { Journal::instance().record("destroy talvex actuator " + name); }

void FourValueTalvexActuator::initialize(const std::string& node, QLX::QLXClient* client)
{
  this->client = client;
  Journal& journal = Journal::instance();
  journal.record("talvex initialize " + name + " " + node);
  if (journal.shouldFail(name))
    throw std::runtime_error("talvex actuator " + name + " told to fail");

  // These names are the keys that sizeVector must be given to change a vector's size.
  const std::pair<const char*, std::vector<double>*> vectors[] = {
    { "position", &position },
    { "velocity", &velocity },
    { "effort", &effort },
    { "effortCommand", &effortCommand },
    { "velocityCommand", &velocityCommand },
    { "positionCommand", &positionCommand },
  };
  // Each vector gets the size set for it, or 4 when none was set; any new elements are 0.0.
  for (const auto& vector : vectors)
    vector.second->resize(journal.vectorSize(name, vector.first, 4), 0.0);

  // The resize moved the values: every pointer goes back to element 0,
  // unless told to stay off it.
  const std::pair<const char*, std::pair<double**, std::vector<double>*>> pointers[] = {
    { "statePositionPtr", { &statePositionPtr, &position } },
    { "stateVelocityPtr", { &stateVelocityPtr, &velocity } },
    { "stateEffortPtr", { &stateEffortPtr, &effort } },
    { "positionCommandPtr", { &positionCommandPtr, &positionCommand } },
    { "velocityCommandPtr", { &velocityCommandPtr, &velocityCommand } },
    { "effortCommandPtr", { &effortCommandPtr, &effortCommand } },
  };
  // Each pointer gets element 0 of its freshly resized vector, or elsewhere when the test asked
  // for that pointer to be misplaced.
  for (const auto& pointer : pointers)
    *pointer.second.first = journal.pointerMisplaced(name, pointer.first) ? elsewhere : pointer.second.second->data();
}

RecordingTalvexJoint::~RecordingTalvexJoint() { Journal::instance().record("destroy talvex joint " + name); }

RecordingJoint::~RecordingJoint() { Journal::instance().record("destroy joint " + name); }

RecordingForceTorqueSensor::~RecordingForceTorqueSensor()
{
  Journal::instance().record("destroy force-torque " + name);
}

// This sensor only records its destruction; these hooks do nothing.
void RecordingForceTorqueSensor::makeHandle(const std::string&, const std::string&) {}
void RecordingForceTorqueSensor::update() {}
void RecordingForceTorqueSensor::initialize(const std::string&, QLX::QLXClient*, robot_variable::RobotVariableFactory*)
{
}
// Both handle getters return nullptr, so a caller gets no sensor or offset handle from this
// plug-in.
hardware_interface::ForceTorqueSensorHandle* RecordingForceTorqueSensor::getSensorHandle() { return nullptr; }
hardware_interface::ForceTorqueSensorHandle* RecordingForceTorqueSensor::getOffsetHandle() { return nullptr; }

RecordingTransmission::RecordingTransmission(const std::string& name, std::size_t joints, std::size_t actuators)
  : name_(name), joints_(joints), actuators_(actuators)
{
  // Creation is journaled apart from the loader's "load" event, so tests can tell a load from the
  // construction of a transmission.
  Journal::instance().record("create transmission " + name_);
}

RecordingTransmission::~RecordingTransmission() { Journal::instance().record("destroy transmission " + name_); }

void RecordingTransmission::note(const std::string& operation, const transmission_interface::ActuatorData& act,
                                 const transmission_interface::JointData& jnt)
{
  // calls keeps only the latest data for each operation name, while order keeps every call,
  // repeats included.
  calls[operation] = Call{ act, jnt };
  order.push_back(operation);
}

namespace
{
// Copies the pointed-to values pairwise up to the shorter list, leaving any extra targets
// untouched: copying 3 values into 2 targets writes only the first two.
void copy(const std::vector<double*>& from, const std::vector<double*>& to)
{
  for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
    *to[i] = *from[i];
}
}  // namespace

void RecordingTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act,
                                                  transmission_interface::JointData& jnt)
{
  note("actuatorToJointEffort", act, jnt);
  // The call is noted before the copy, and the copy maps actuator i straight to joint i with no
  // ratio.
  copy(act.effort, jnt.effort);
}

void RecordingTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                                                    transmission_interface::JointData& jnt)
{
  note("actuatorToJointVelocity", act, jnt);
  copy(act.velocity, jnt.velocity);
}

void RecordingTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act,
                                                    transmission_interface::JointData& jnt)
{
  note("actuatorToJointPosition", act, jnt);
  copy(act.position, jnt.position);
}

void RecordingTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt,
                                                  transmission_interface::ActuatorData& act)
{
  // note always takes (actuator, joint) in that order, even for the joint-to-actuator direction.
  note("jointToActuatorEffort", act, jnt);
  copy(jnt.effort, act.effort);
}

void RecordingTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt,
                                                    transmission_interface::ActuatorData& act)
{
  note("jointToActuatorVelocity", act, jnt);
  copy(jnt.velocity, act.velocity);
}

void RecordingTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt,
                                                    transmission_interface::ActuatorData& act)
{
  note("jointToActuatorPosition", act, jnt);
  copy(jnt.position, act.position);
}

}  // namespace tamo_test
