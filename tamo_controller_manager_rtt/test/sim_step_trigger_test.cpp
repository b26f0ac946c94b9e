// The step-trigger component, loaded by type name from its component library,
// against a real QLXCore.
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/deployment/ComponentLoader.hpp>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Name of the shared resource that the component and the simulator both use as the step trigger.
const char* kTrigger = "/sim/trigger/update_trigger";

// Checks pred, then sleeps 1 ms between checks until pred holds or the deadline passes. pred is
// evaluated at least once even when seconds is 0, and false means only that time ran out.
template <class P>
bool eventually(P pred, double seconds = 5.0)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred())
  {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns nullptr when the component library cannot be imported. Callers assert on the pointer, so
// a failed import or load fails the test rather than crashing it.
std::unique_ptr<RTT::TaskContext> loadTrigger(const std::string& name = "sim_step_trigger")
{
  auto& loader = RTT::ComponentLoader::Instance();
  if (!loader.import("tamo_controller_manager_rtt"))
    return nullptr;
  return std::unique_ptr<RTT::TaskContext>(loader.loadComponent(name, "SimStepTrigger"));
}

// The trigger's raw big-endian bytes, as the simulator sees them.
class TriggerView
{
public:
  explicit TriggerView(const test_support::QlxCore& core) : client_(core.uri()) {}

  // Creates the trigger resource as the simulator would when it comes first.
  void create(int16_t value)
  {
    // Uses the same type, offset, size, byte order and empty description that the configure test
    // expects from the component. A resource made here therefore looks like one the component
    // made.
    resource_ = std::make_unique<QLX::Resource>(client_.createResource(kTrigger, "int16", 0, 2, "big", ""));
    set(value);
  }
  // Scans the listing instead of attaching, so checking for absence creates or opens nothing.
  bool exists() const
  {
    for (const auto& info : client_.listResources())
      if (info.name == kTrigger)
        return true;
    return false;
  }
  QLX::ResourceInfo info() const { return client_.getResourceInfo(kTrigger); }
  int16_t get()
  {
    attach();
    auto* p = static_cast<const unsigned char*>(resource_->getPtr(QLX::Resource::READ));
    // Joins the two bytes high first. For example, -300 is stored as 0xFE 0xD4, giving 0xFED4 as
    // uint16 and -300 again as int16.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
  }
  void set(int16_t value)
  {
    attach();
    auto* p = static_cast<unsigned char*>(resource_->getPtr(QLX::Resource::WRITE));
    p[0] = static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8);
    p[1] = static_cast<unsigned char>(static_cast<uint16_t>(value) & 0xff);
  }

private:
  // Attaches lazily, on the first get or set. A view built before configure() therefore finds the
  // resource the component creates later.
  void attach()
  {
    if (!resource_)
      resource_ = std::make_unique<QLX::Resource>(client_.getResource(kTrigger));
  }
  QLX::QLXClient client_;
  std::unique_ptr<QLX::Resource> resource_;
};
}  // namespace

// A freshly loaded component is Stopped, has exactly one port (an int event port), and has not yet
// touched shared memory.
TEST(SimStepTrigger, IsAStoppedComponentWithItsEventPort)
{
  test_support::QlxCore core;
  auto trigger = loadTrigger("trigger_under_test");
  ASSERT_TRUE(trigger);
  EXPECT_EQ("trigger_under_test", trigger->getName());
  EXPECT_EQ(RTT::TaskContext::Stopped, trigger->getTaskState());
  EXPECT_EQ(std::vector<std::string>{ "hbTrigger" }, trigger->ports()->getPortNames());
  auto* port = dynamic_cast<RTT::base::InputPortInterface*>(trigger->getPort("hbTrigger"));
  ASSERT_NE(nullptr, port);
  EXPECT_TRUE(port->isEventPort());
  EXPECT_EQ(typeid(int), port->getTypeInfo());
  EXPECT_EQ("controller manager event port for update hook", port->getDescription());
  EXPECT_FALSE(TriggerView(core).exists()) << "nothing is made before configuration";
}

// Whichever side comes first creates the trigger; the start writes 1 in every case.
TEST(SimStepTrigger, ConfigureCreatesOrAttachesAndStartArmsTheTrigger)
{
  struct Case
  {
    const char* what;
    bool simulatorFirst;
    int16_t before;
  };
  // -300 and 256 test the byte order. 256 is stored as 0x01 0x00, so reading it little-endian
  // would show 1, the armed value.
  const Case cases[] = {
    { "created by the component", false, 0 },
    { "made by the simulator, holding 0", true, 0 },
    { "made by the simulator, already 1", true, 1 },
    { "made by the simulator, holding -300", true, -300 },
    { "made by the simulator, holding 256", true, 256 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case gets its own core, so a trigger left by one case cannot leak into the next.
    test_support::QlxCore core;
    TriggerView view(core);
    if (c.simulatorFirst)
      view.create(c.before);
    auto trigger = loadTrigger();
    ASSERT_TRUE(trigger);
    ASSERT_TRUE(trigger->configure());
    const QLX::ResourceInfo info = view.info();
    EXPECT_EQ("int16", info.type);
    EXPECT_EQ(2, info.size);
    EXPECT_EQ(0, info.offset);
    EXPECT_EQ("big", info.byteOrder);
    EXPECT_EQ("", info.description);
    EXPECT_EQ(c.before, view.get()) << "configuring writes nothing";
    ASSERT_TRUE(trigger->start());
    EXPECT_EQ(1, view.get());
    trigger->stop();
    // Destroying the component leaves the resource in place, so the view can still read it.
    trigger.reset();
    EXPECT_EQ(1, view.get()) << "the trigger stays in shared memory with its last value";
  }
}

// Each heart beat re-arms the trigger after the simulator has reset it,
// whatever value the heart beat carries; a stopped component writes nothing.
TEST(SimStepTrigger, EveryHeartBeatReArmsTheTrigger)
{
  test_support::QlxCore core;
  auto trigger = loadTrigger();
  ASSERT_TRUE(trigger);
  RTT::OutputPort<int> heartBeat("conManHeartBeat");
  ASSERT_TRUE(heartBeat.connectTo(trigger->getPort("hbTrigger")));
  ASSERT_TRUE(trigger->configure());
  ASSERT_TRUE(trigger->start());
  TriggerView view(core);
  ASSERT_EQ(1, view.get());

  // The beat's value is irrelevant, including both ends of int's range. Only its arrival should
  // re-arm the trigger.
  for (int beat : { 1, 0, -7, 2147483647, -2147483647 - 1 })
  {
    SCOPED_TRACE(beat);
    // Resetting to 0 plays the simulator's part, so the following 1 can only come from the
    // component.
    view.set(0);  // the simulator took its step
    heartBeat.write(beat);
    EXPECT_TRUE(eventually([&] { return view.get() == 1; }));
  }
  // Beats while the simulator has not reset the trigger leave it at 1.
  for (int i = 0; i < 5; ++i)
    heartBeat.write(i);
  // There is no condition to wait for when nothing should change, so a fixed sleep gives pending
  // beats time to act.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, view.get());

  ASSERT_TRUE(trigger->stop());
  view.set(0);
  heartBeat.write(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Had the stopped component handled the beat, the trigger would read 1 instead of 0.
  EXPECT_EQ(0, view.get()) << "stopping writes nothing and a stopped component ignores beats";
}

TEST(SimStepTrigger, FailedConfigurationLeavesTheComponentUnconfigured)
{
  struct Case
  {
    const char* what;
    bool coreRunning;
    const char* occupiedAs;  // an existing resource of another type under the trigger's name
  };
  const Case cases[] = {
    { "no QLXCore answers", false, nullptr },
    { "the name holds a float64", true, "float64" },
    { "the name holds an int32", true, "int32" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::QlxCore core;
    if (c.occupiedAs)
    {
      QLX::QLXClient client(core.uri());
      // The size follows the occupying type: 8 bytes for float64, 4 for int32.
      client.createResource(kTrigger, c.occupiedAs, 0, std::string(c.occupiedAs) == "float64" ? 8 : 4, "big", "");
    }
    // The core is stopped only after any occupying resource has been made, so that case still
    // reaches configure() against a live core.
    if (!c.coreRunning)
      core.stop();
    auto trigger = loadTrigger();
    ASSERT_TRUE(trigger);
    test_support::LogCapture log;
    EXPECT_FALSE(trigger->configure());
    EXPECT_FALSE(trigger->isConfigured());
    // A failed configure must leave the component unable to start.
    EXPECT_FALSE(trigger->start());
    EXPECT_FALSE(trigger->isRunning());
  }
}

TEST(SimStepTrigger, SecondConfigurationFailsOnTheTakenName)
{
  test_support::QlxCore core;
  auto trigger = loadTrigger();
  ASSERT_TRUE(trigger);
  // The first configure creates the trigger. A second one then meets its own resource and fails,
  // moving the component to Exception and logging exactly one error.
  ASSERT_TRUE(trigger->configure());
  test_support::LogCapture log;
  EXPECT_FALSE(trigger->configure());
  EXPECT_EQ(RTT::TaskContext::Exception, trigger->getTaskState());
  EXPECT_EQ(1u, log.matching("Can't create multiple robot variables with the same name!").size());
}

// start() before configure() is refused without changing the state or creating the resource.
TEST(SimStepTrigger, StartWithoutConfigurationIsRefused)
{
  test_support::QlxCore core;
  auto trigger = loadTrigger();
  ASSERT_TRUE(trigger);
  EXPECT_FALSE(trigger->start());
  EXPECT_EQ(RTT::TaskContext::Stopped, trigger->getTaskState());
  EXPECT_FALSE(TriggerView(core).exists());
}
