/*
 * Checks DeploymentComponent against the TestSource and TestSink types of the test package:
 * loading by type under unique names, refusals with their log messages, peer and port connections,
 * activities, and that kickOutAll() and the destructor stop and join every component thread,
 * including threads of components left in an exception.
 */
#include <ocl/DeploymentComponent.hpp>
#include <rtt/OperationCaller.hpp>
#include <test_support/eventually.h>
#include <test_support/log_capture.h>
#include <test_support/threads.h>

#include <gtest/gtest.h>

using test_support::eventually;
using test_support::threadBaseline;
using test_support::threadCount;
using test_support::threadsSettleAt;

namespace
{
// A deployer with a source "src" and a sink "sink" loaded.
std::unique_ptr<OCL::DeploymentComponent> deployPair()
{
  // EXPECT rather than ASSERT, so a failed step is reported yet the deployer is still returned to
  // the test.
  auto d = std::make_unique<OCL::DeploymentComponent>("Deployer", "");
  EXPECT_TRUE(d->import("ocl_test_components"));
  EXPECT_TRUE(d->loadComponent("src", "TestSource"));
  EXPECT_TRUE(d->loadComponent("sink", "TestSink"));
  return d;
}

int runsOf(RTT::TaskContext* sink)
{
  RTT::OperationCaller<int()> runs(sink->provides()->getOperation("runs"));
  return runs();
}
}  // namespace

TEST(Deployment, LoadsImportedTypesUnderUniqueNames)
{
  OCL::DeploymentComponent d;
  EXPECT_EQ("Deployer", d.getName());
  test_support::LogCapture log;
  // The type is unknown until its package has been imported.
  EXPECT_FALSE(d.loadComponent("src", "TestSource")) << "not imported yet";
  EXPECT_FALSE(d.import("no_such_package_here"));
  ASSERT_TRUE(d.import("ocl_test_components"));
  ASSERT_TRUE(d.loadComponent("src", "TestSource"));
  RTT::TaskContext* src = d.getPeer("src");
  ASSERT_NE(nullptr, src);
  EXPECT_EQ("src", src->getName());
  EXPECT_EQ(RTT::TaskContext::Stopped, src->getTaskState());

  struct Case
  {
    const char* name;
    const char* type;
  };
  // A duplicate name, the deployer's own name, an empty name and a type no imported package
  // provides.
  const Case refused[] = {
    { "src", "TestSink" }, { "Deployer", "TestSink" }, { "", "TestSink" }, { "x", "NoSuchType" }
  };
  for (const auto& c : refused)
  {
    SCOPED_TRACE(std::string(c.name) + " " + c.type);
    EXPECT_FALSE(d.loadComponent(c.name, c.type));
  }
  EXPECT_EQ(src, d.getPeer("src")) << "a refused load leaves the first component";
  EXPECT_EQ(std::vector<std::string>{ "src" }, d.getComponentNames());
}

TEST(Deployment, ConnectPortsRefusesMissingPortsAndTypeMismatches)
{
  auto d = deployPair();
  struct Case
  {
    const char* c1;
    const char* p1;
    const char* c2;
    const char* p2;
    bool ok;
    const char* message;
  };
  // outDouble carries double against the sink's int input, echo is an output like out, and the
  // last case shows the input may be given first.
  const Case cases[] = {
    { "src", "outDouble", "sink", "in", false, "type mismatch" },
    { "src", "nope", "sink", "in", false, "component 'src' has no port 'nope'" },
    { "src", "out", "sink", "nope", false, "component 'sink' has no port 'nope'" },
    { "ghost", "out", "sink", "in", false, "no component named 'ghost'" },
    { "src", "out", "sink", "echo", false, "to output port" },
    { "src", "out", "sink", "in", true, "" },
    { "sink", "in", "src", "out", true, "" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.c1) + "." + c.p1 + " -> " + c.c2 + "." + c.p2);
    test_support::LogCapture log;
    EXPECT_EQ(c.ok, d->connectPorts(c.c1, c.p1, c.c2, c.p2));
    if (!c.ok)
    {
      EXPECT_FALSE(log.matching(c.message).empty());
    }
  }
  EXPECT_FALSE(d->connectPeers("src", "ghost"));
  EXPECT_TRUE(d->connectPeers("src", "sink"));
  EXPECT_EQ(d->getPeer("sink"), d->getPeer("src")->getPeer("sink"));
  EXPECT_EQ(d->getPeer("src"), d->getPeer("sink")->getPeer("src"));
}

TEST(Deployment, DeployedComponentsRunOnEvents)
{
  auto d = deployPair();
  ASSERT_TRUE(d->connectPorts("src", "out", "sink", "in"));
  // Period 0 makes the activity non-periodic, so the sink runs only when its event port "in"
  // receives a sample.
  ASSERT_TRUE(d->setActivity("sink", 0.0, 99, ORO_SCHED_RT));
  EXPECT_FALSE(d->setActivity("ghost", 0.0, 99, ORO_SCHED_RT));
  EXPECT_FALSE(d->setActivity("sink", 0.0, 99, 7)) << "unknown scheduler";
  EXPECT_FALSE(d->setActivity("sink", -1.0, 99, ORO_SCHED_RT));
  RTT::TaskContext* sink = d->getPeer("sink");
  ASSERT_TRUE(sink->configure());
  ASSERT_TRUE(sink->start());
  // An activity cannot be replaced while the component runs.
  EXPECT_FALSE(d->setActivity("sink", 0.0, 10, ORO_SCHED_RT)) << "running";
  EXPECT_FALSE(sink->getActivity()->isPeriodic());

  RTT::OperationCaller<void(int)> emit(d->getPeer("src")->provides()->getOperation("emit"));
  ASSERT_TRUE(emit.ready());
  emit(5);
  // One sample written to out wakes the sink through its event port exactly once.
  EXPECT_TRUE(eventually([&] { return runsOf(sink) == 1; }));
}

TEST(Deployment, KickOutAllStopsJoinsAndDeletesEveryComponent)
{
  const std::size_t before = threadBaseline();
  auto d = deployPair();
  ASSERT_TRUE(d->connectPorts("src", "out", "sink", "in"));
  ASSERT_TRUE(d->setActivity("src", 0.0, 99, ORO_SCHED_RT));
  ASSERT_TRUE(d->setActivity("sink", 0.0, 99, ORO_SCHED_RT));
  ASSERT_TRUE(d->getPeer("src")->start());
  ASSERT_TRUE(d->getPeer("sink")->start());
  // Each started non-periodic activity adds one thread to the process.
  EXPECT_EQ(before + 2, threadCount());

  EXPECT_TRUE(d->kickOutAll());
  EXPECT_TRUE(threadsSettleAt(before)) << threadCount();
  EXPECT_EQ(nullptr, d->getPeer("src"));
  EXPECT_TRUE(d->getComponentNames().empty());
  // The name freed by kickOutAll() can be loaded again; shutdownDeployment() then deletes that new
  // component too.
  EXPECT_TRUE(d->loadComponent("src", "TestSource")) << "the name is free again";
  d->shutdownDeployment();
  EXPECT_TRUE(d->getComponentNames().empty());
}

TEST(Deployment, DestructorJoinsRunningAndFailedComponents)
{
  const std::size_t before = threadBaseline();
  {
    auto d = deployPair();
    ASSERT_TRUE(d->loadComponent("sink2", "TestSink"));
    ASSERT_TRUE(d->connectPorts("src", "out", "sink", "in"));
    ASSERT_TRUE(d->connectPorts("src", "out", "sink2", "in"));
    for (const char* name : { "src", "sink", "sink2" })
    {
      ASSERT_TRUE(d->setActivity(name, 0.0, 99, ORO_SCHED_RT));
      ASSERT_TRUE(d->getPeer(name)->start());
    }
    EXPECT_EQ(before + 3, threadCount());
    RTT::OperationCaller<void(int)> emit(d->getPeer("src")->provides()->getOperation("emit"));
    // A negative sample makes both sinks throw, leaving them in an exception with their threads
    // still alive; the deployer's destructor at the end of the block must still stop and join
    // them.
    emit(-1);  // both sinks throw from their update hooks
    RTT::TaskContext* sink = d->getPeer("sink");
    RTT::TaskContext* sink2 = d->getPeer("sink2");
    ASSERT_TRUE(eventually([&] { return sink->inException() && sink2->inException(); }));
    // A further sample reaches the sinks while they are in an exception, before the deployer is
    // destroyed.
    emit(1);
  }
  // Every thread started by the three components is gone once the deployer is destroyed.
  EXPECT_TRUE(threadsSettleAt(before)) << threadCount();
}
