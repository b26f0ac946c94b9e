// loop_exec and its QLXCore: a core lost under the loop or stopped with it,
// and a core filled and listed by other clients while the loop runs on it.
#include "loop_exec_run_fixture.h"

#include <test_support/loopback_socket.h>
#include <test_support/process_memory.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace loop_exec_test
{
namespace
{
// The core lost under a running loop (stopped, restarted, killed, or an
// object of its replaced): the loop stops rather than run on memory that no
// one else sees, and the launcher exits with its failure status and the cause.
TEST_F(LoopExecRun, ALostCoreEndsTheLoopWithAFailureStatus)
{
  using test_support::QlxCore;
  struct Case
  {
    const char* what;
    // Loses the core; returns a core started in its place, if any.
    std::function<std::unique_ptr<QlxCore>(QlxCore&)> lose;
    std::string cause;
  };
  auto restart = [](QlxCore& core) {
    return std::make_unique<QlxCore>(QlxCore::Options{ false, core.prefix(), "", core.port() });
  };
  const Case cases[] = {
    { "core restarted",
      [&](QlxCore& core) {
        core.stop(SIGTERM);
        return restart(core);
      },
      "' was removed: its QLXCore stopped or restarted." },
    // Its silence or the removal of its objects, whichever is noticed first.
    { "core killed and restarted",
      [&](QlxCore& core) {
        core.stop(SIGKILL);
        return restart(core);
      },
      "" },
    { "an object replaced",
      [](QlxCore& core) {
        const std::string object = "/" + core.objects().at(0);
        ::shm_unlink(object.c_str());
        const int fd = ::shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ::ftruncate(fd, 8));
        ::close(fd);
        return std::unique_ptr<QlxCore>();
      },
      "' was replaced: its QLXCore restarted." },
    { "core killed",
      [](QlxCore& core) {
        core.stop(SIGKILL);
        return std::unique_ptr<QlxCore>();
      },
      "does not answer. Stopping the control loop." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QlxCore core;
    auto loop = startCyclingSimLoop();
    ASSERT_FALSE(HasFailure());
    auto replacement = c.lose(core);
    ASSERT_TRUE(loop.wait(30.0)) << "the loop runs on: " << readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status()));
    EXPECT_EQ(2, WEXITSTATUS(loop.status()));
    const std::string log = readFile(output());
    EXPECT_NE(std::string::npos, log.find("Shared memory is no longer served: ")) << log;
    EXPECT_NE(std::string::npos, log.find(c.cause)) << log;
    EXPECT_NE(
        std::string::npos,
        log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
        << log;
    if (!replacement && !core.running())
      replacement = restart(core);  // removes what the killed core left in /dev/shm
    std::remove(output().c_str());
  }
}

// The whole system stopped (roslaunch, Ctrl-C): its core may end a moment
// before the loop is asked to stop. A loop asked within the core watch's
// grace ends with status 0 and no word of a lost core or a failed cycle,
// whether it had noticed the loss already or not.
TEST_F(LoopExecRun, ACoreStoppedWithTheLoopIsNoFailure)
{
  using test_support::QlxCore;
  struct Case
  {
    const char* what;
    std::chrono::milliseconds before;  // from the core's stop to the loop's
  };
  // The loop maps the step trigger: a removed object is noticed within a
  // watch period (200 ms).
  const Case cases[] = { { "at once", std::chrono::milliseconds(0) },
                         { "once the loss was noticed", std::chrono::milliseconds(500) } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QlxCore core;
    auto loop = startCyclingSimLoop();
    ASSERT_FALSE(HasFailure());
    core.stop(SIGINT);
    std::this_thread::sleep_for(c.before);
    loop.signal(SIGINT);
    ASSERT_TRUE(loop.wait(20.0)) << readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status()));
    const std::string log = readFile(output());
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << log;
    for (const char* word : { "no longer served", "exception", "ERROR", "left the Running state" })
      EXPECT_EQ(std::string::npos, log.find(word)) << word << " in:\n" << log;
    EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec.")))
        << log;
    std::remove(output().c_str());
  }
}

// Eight clients list a core filled to its caps, again and again, while the
// loop runs on it: the loop runs on, every ping is answered within a second,
// and the core's memory grows by no more than the bytes its listings may take
// together (the largest listing its caps allow: 6 * 16 MiB + 2048 * 4096 +
// 4096 bytes with the caps below), however many ask at once.
TEST_F(LoopExecRun, AFullCoreListedByEightClientsLeavesTheLoopServed)
{
  const std::size_t maxTotalBytes = 16u << 20, maxResources = 4096;
  const std::size_t listingBound = 6 * maxTotalBytes + 2048 * maxResources + 4096;
  test_support::QlxCore core(test_support::QlxCore::Options(
      true, "", "", 0,
      { "--max-total-bytes", std::to_string(maxTotalBytes), "--max-resources", std::to_string(maxResources) }));
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());

  // Filled by four clients with descriptions that XML escapes fivefold.
  std::atomic<int> created{ 0 };
  std::vector<std::thread> fillers;
  for (int t = 0; t < 4; ++t)
    fillers.emplace_back([&, t] {
      QLX::QLXClient client(core.uri());
      try
      {
        for (int i = 0;; ++i, ++created)
          client.createResource("/full/" + std::to_string(t) + "/" + std::to_string(i), "uint16", 0, 2, "big",
                                std::string(4096, '&'));
      }
      catch (const QLX::QLXException&)
      {
      }
    });
  for (auto& f : fillers)
    f.join();
  ASSERT_GT(created.load(), 3500);

  ASSERT_TRUE(test_support::resetPeakResident(core.pid()));
  const long before = test_support::residentKiB(core.pid());
  const std::size_t cyclesBefore = rate.values().size();
  std::atomic<bool> listing{ true };
  std::atomic<int> listed{ 0 }, pings{ 0 }, unanswered{ 0 };
  std::vector<std::thread> clients;
  const std::string request = test_support::httpPost(
      "<?xml version=\"1.0\"?><methodCall><methodName>qlx.listResources</methodName><params/></methodCall>");
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      while (listing)
      {
        test_support::LoopbackSocket s(core.port());
        s.send(request);
        std::string head;
        if (s.drain(head, 64, 30.0) > std::size_t(50) << 20 && head.compare(0, 15, "HTTP/1.1 200 OK") == 0)
          ++listed;
      }
    });
  QLX::QLXClient pinging(core.uri());
  const auto end = Clock::now() + std::chrono::seconds(6);
  while (Clock::now() < end)
  {
    ++pings;
    if (!pinging.alive())  // answered within a second, or not alive
      ++unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  listing = false;
  for (auto& c : clients)
    c.join();
  const long peak = test_support::peakResidentKiB(core.pid());
  RecordProperty("listings", listed.load());
  RecordProperty("core_peak_growth_kib", static_cast<int>(peak - before));

  EXPECT_GE(listed.load(), 3) << "the clients' listings of the full core, whole";
  EXPECT_EQ(0, unanswered.load()) << "of " << pings.load() << " pings";
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, static_cast<long>(listingBound / 1024) + 16 * 1024)
      << "resident KiB before the listings " << before << ", at most while they ran " << peak;
  EXPECT_GT(rate.values().size(), cyclesBefore + 500) << "the loop ran on while the core was listed";
  ASSERT_TRUE(loop.running()) << readFile(output());
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
  EXPECT_EQ(std::string::npos, readFile(output()).find("no longer served")) << readFile(output());
}

}  // namespace
}  // namespace loop_exec_test
