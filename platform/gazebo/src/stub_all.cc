// Temporary bodies so that the headers build; the DART-backed ones follow.
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>
#include <gazebo/common/Exception.hh>
#include <gazebo/common/Plugin.hh>

namespace gazebo
{
namespace physics
{
// Each Private is empty except World's, which holds only the name that World::GetName returns.
struct Joint::Private {};
struct Link::Private {};
struct Model::Private {};
struct World::Private { std::string name; };
// The world is kept as a weak reference: GetWorld locks it, so it returns an empty pointer once
// every shared owner of the world has released it, and an entity does not keep its world alive.
Base::Base(const std::string& n, const std::string& s, const WorldPtr& w) : name_(n), scopedName_(s), world_(w) {}
Base::~Base() = default;
std::string Base::GetName() const { return name_; }
std::string Base::GetScopedName() const { return scopedName_; }
WorldPtr Base::GetWorld() const { return world_.lock(); }
// The joint takes ownership of its Private; Internals dereferences it, so the pointer passed here
// must not be null.
Joint::Joint(const std::string& n, const std::string& s, const WorldPtr& w, std::unique_ptr<Private> d) : Base(n, s, w), d_(std::move(d)) {}
Joint::~Joint() = default;
// With no angles reported, a caller that iterates a joint's axes up to GetAngleCount does nothing.
unsigned int Joint::GetAngleCount() const { return 0; }
math::Angle Joint::GetAngle(unsigned int) const { return 0.0; }
double Joint::GetVelocity(unsigned int) const { return 0; }
void Joint::SetForce(unsigned int, double) {}
double Joint::GetForce(unsigned int) { return 0; }
// Effort and velocity limits are reported as -1 whatever SetEffortLimit received.
double Joint::GetEffortLimit(unsigned int) { return -1; }
void Joint::SetEffortLimit(unsigned int, double) {}
double Joint::GetVelocityLimit(unsigned int) { return -1; }
math::Angle Joint::GetLowerLimit(unsigned int) const { return 0.0; }
math::Angle Joint::GetUpperLimit(unsigned int) const { return 0.0; }
double Joint::GetDamping(unsigned int) { return 0; }
bool Joint::SetPosition(unsigned int, double) { return false; }
void Joint::SetVelocity(unsigned int, double) {}
JointWrench Joint::GetForceTorque(unsigned int) { return {}; }
math::Vector3 Joint::GetLocalAxis(unsigned int) const { return {}; }
math::Vector3 Joint::GetGlobalAxis(unsigned int) const { return {}; }
LinkPtr Joint::GetParent() const { return {}; }
LinkPtr Joint::GetChild() const { return {}; }
void Joint::Reset() {}
Joint::Private& Joint::Internals() { return *d_; }
Link::Link(const std::string& n, const std::string& s, const WorldPtr& w, std::unique_ptr<Private> d) : Base(n, s, w), d_(std::move(d)) {}
Link::~Link() = default;
math::Pose Link::GetWorldPose() const { return {}; }
math::Vector3 Link::GetWorldLinearVel() const { return {}; }
math::Vector3 Link::GetWorldAngularVel() const { return {}; }
math::Vector3 Link::GetRelativeLinearVel() const { return {}; }
math::Vector3 Link::GetRelativeAngularVel() const { return {}; }
math::Vector3 Link::GetWorldLinearAccel() const { return {}; }
math::Vector3 Link::GetWorldAngularAccel() const { return {}; }
double Link::GetMass() const { return 0; }
ModelPtr Link::GetModel() const { return {}; }
Link::Private& Link::Internals() { return *d_; }
// A model's scoped name is its plain name: both Base fields get n.
Model::Model(const std::string& n, const WorldPtr& w, std::unique_ptr<Private> d) : Base(n, n, w), d_(std::move(d)) {}
Model::~Model() = default;
// Shared empty containers that outlive every call, so that the getters below can return const
// references to them.
static const Joint_V noJoints;
static const Link_V noLinks;
static const std::vector<Model::PluginEntry> noEntries;
const Joint_V& Model::GetJoints() const { return noJoints; }
JointPtr Model::GetJoint(const std::string&) const { return {}; }
unsigned int Model::GetJointCount() const { return 0; }
const Link_V& Model::GetLinks() const { return noLinks; }
LinkPtr Model::GetLink(const std::string&) const { return {}; }
math::Pose Model::GetWorldPose() const { return {}; }
bool Model::IsStatic() const { return false; }
// With no entries, sim_host's loops over plug-in entries list and rename nothing, so
// nameDescriptionParam returns an empty string and no conflict is raised.
const std::vector<Model::PluginEntry>& Model::GetPluginEntries() const { return noEntries; }
void Model::LoadPlugins() {}
unsigned int Model::GetPluginCount() const { return 0; }
void Model::Init() {}
void Model::Reset() {}
void Model::Fini() {}
Model::Private& Model::Internals() { return *d_; }
PhysicsEngine::PhysicsEngine(World& w) : world_(w) {}
std::string PhysicsEngine::GetType() const { return "dart"; }
// The update rate round-trips: SetRealTimeUpdateRate stores it in realTimeUpdateRate_ and the
// getter returns that value.
double PhysicsEngine::GetRealTimeUpdateRate() const { return realTimeUpdateRate_; }
void PhysicsEngine::SetRealTimeUpdateRate(double r) { realTimeUpdateRate_ = r; }
// The step size does not round-trip: this reports 0.001 whatever SetMaxStepSize received, and
// runSimLoop reads its step through this getter.
double PhysicsEngine::GetMaxStepSize() const { return 0.001; }
void PhysicsEngine::SetMaxStepSize(double) {}
double PhysicsEngine::GetTargetRealTimeFactor() const { return 1.0; }
math::Vector3 PhysicsEngine::GetGravity() const { return {}; }
void PhysicsEngine::SetGravity(const math::Vector3&) {}
World::World(const std::string& n) : d_(new Private{ n }) {}
World::~World() = default;
std::string World::GetName() const { return d_->name; }
PhysicsEnginePtr World::GetPhysicsEngine() const { return {}; }
// Simulated time is a default-constructed Time on every call; Step and SetSimTime do not change
// it, so runSimLoop's reset check sees the same value each pass.
common::Time World::GetSimTime() const { return {}; }
void World::SetSimTime(const common::Time&) {}
uint64_t World::GetIterations() const { return 0; }
// Inserting a description always throws common::Exception; in sim_host, buildModel's future
// rethrows it from get(), and main's catch handlers turn it into a failure with status 1 unless a
// stop was requested.
ModelPtr World::InsertModelUrdf(const std::string&, const UrdfOptions&) { throw common::Exception("not yet"); }
ModelPtr World::GetModel(const std::string&) const { return {}; }
Model_V World::GetModels() const { return {}; }
unsigned int World::GetModelCount() const { return 0; }
void World::Init() {}
void World::Step(unsigned int) {}
void World::Reset() {}
void World::ResetTime() {}
void World::Fini() {}
World::Private& World::Internals() { return *d_; }
// The new world goes into a shared pointer at once, which is what lets Base's weak reference to it
// be locked.
WorldPtr create_world(const std::string& name) { return WorldPtr(new World(name)); }
}  // namespace physics

namespace sensors
{
// A sensor stores its name, type, parent name, update rate and active flag as given; the derived
// constructors below fix the type string.
Sensor::Sensor(const std::string& n, const std::string& t, const std::string& p, double r, bool a) : name_(n), type_(t), parentName_(p), updateRate_(r), active_(a) {}
Sensor::~Sensor() = default;
std::string Sensor::Name() const { return name_; }
// Parent and own name are joined with "::": parent "base_link" and name "imu" give
// "base_link::imu".
std::string Sensor::ScopedName() const { return parentName_ + "::" + name_; }
std::string Sensor::ParentName() const { return parentName_; }
std::string Sensor::Type() const { return type_; }
common::Time Sensor::LastUpdateTime() const { return lastUpdate_; }
double Sensor::UpdateRate() const { return updateRate_; }
void Sensor::SetUpdateRate(double r) { updateRate_ = r; }
void Sensor::SetActive(bool a) { active_ = a; }
bool Sensor::IsActive() const { return active_; }
// Update returns false and records nothing, so LastUpdateTime keeps whatever lastUpdate_ already
// held.
bool Sensor::Update(const common::Time&, bool) { return false; }
void Sensor::ResetLastUpdateTime() {}
// An IMU keeps the link it is mounted on and its pose on that link; its type string is "imu".
ImuSensor::ImuSensor(const std::string& n, const std::string& p, double r, bool a, const physics::LinkPtr& l, const ignition::math::Pose3d& pose) : Sensor(n, "imu", p, r, a), link_(l), poseOnLink_(pose) {}
ImuSensor::~ImuSensor() = default;
ignition::math::Quaterniond ImuSensor::Orientation() const { return {}; }
ignition::math::Vector3d ImuSensor::AngularVelocity(bool) const { return {}; }
ignition::math::Vector3d ImuSensor::LinearAcceleration(bool) const { return {}; }
void ImuSensor::SetReferencePose() {}
void ImuSensor::UpdateImpl(const common::Time&) {}
// A force-torque sensor keeps the joint it measures, which Joint() returns; its type string is
// "force_torque".
ForceTorqueSensor::ForceTorqueSensor(const std::string& n, const std::string& p, double r, bool a, const physics::JointPtr& j) : Sensor(n, "force_torque", p, r, a), joint_(j) {}
ForceTorqueSensor::~ForceTorqueSensor() = default;
ignition::math::Vector3d ForceTorqueSensor::Force() const { return {}; }
ignition::math::Vector3d ForceTorqueSensor::Torque() const { return {}; }
physics::JointPtr ForceTorqueSensor::Joint() const { return joint_; }
void ForceTorqueSensor::UpdateImpl(const common::Time&) {}
// A function-local static: built on the first call, with initialisation that C++11 makes
// thread-safe, and the same instance returned to every caller.
SensorManager* SensorManager::Instance() { static SensorManager m; return &m; }
// Returns the list by value, so a caller's copy is unaffected by later AddSensor or RemoveSensors
// calls.
Sensor_V SensorManager::GetSensors() const { return sensors_; }
SensorPtr SensorManager::GetSensor(const std::string&) const { return {}; }
// Appends without checking for duplicates; adding one sensor twice lists it twice.
void SensorManager::AddSensor(const SensorPtr& s) { sensors_.push_back(s); }
void SensorManager::RemoveSensor(const SensorPtr&) {}
void SensorManager::RemoveSensors() { sensors_.clear(); }
void SensorManager::Update(const common::Time&, bool) {}
}  // namespace sensors
}  // namespace gazebo
