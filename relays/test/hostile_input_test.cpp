// A hostile publisher at a subscriber's endpoint: whatever it sends, the
// subscriber goes on, the local core's memory stays as it was byte for byte,
// and a sound message afterwards is still applied. A frame over the
// subscriber's limit never reaches it: ZeroMQ drops the connection first.
#include <qlx_relay/QlxRelaySubscriber.h>

#include <test_support/eventually.h>
#include <test_support/free_port.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using test_support::QlxCore;

std::map<std::string, std::string> snapshot(const QLX::QLXClient& core)
{
  std::map<std::string, std::string> out;
  for (const auto& info : core.listResources())
  {
    QLX::Resource r(info);
    out[info.name] = std::string(static_cast<const char*>(r.getPtr(QLX::Resource::READ)), info.size);
  }
  return out;
}

using Frames = std::vector<std::string>;

class HostileInputTest : public ::testing::Test
{
protected:
  HostileInputTest()
    : remote(QlxCore::Options::unexported()),
      local(QlxCore::Options::unexported()),
      remoteClient(remote.uri()),
      localClient(local.uri()),
      endpoint("tcp://127.0.0.1:" + std::to_string(test_support::freePort())),
      context(1),
      hostile(context, zmq::socket_type::pub)
  {
    // The three resources sit back to back in the remote core: angle at offset 0 for 8 bytes, mode
    // at 8 for 2, gains at 10 for 12, so the layout ends at byte 22.
    remoteClient.createResource("/arm/angle", "float64", 0, 8, "big", "");
    remoteClient.createResource("/arm/mode", "int16", 8, 2, "big", "");
    remoteClient.createResource("/arm/gains", "float32", 10, 12, "little", "");
    // Linger 0 lets the socket close at once at teardown, even with frames such as the mebibyte
    // case still unsent.
    hostile.set(zmq::sockopt::linger, 0);
    hostile.bind(endpoint);
    // The subscriber is made only after the remote resources exist, because the loop below fills
    // whatever the local core then lists.
    subscriber = std::make_unique<qlx_utils::QlxRelaySubscriber>(remote.uri(), endpoint, local.uri(), "QLXR");
    // Something other than zeros, so that a write of zeros shows too.
    for (const auto& info : localClient.listResources())
    {
      QLX::Resource r(info);
      std::memset(r.getPtr(QLX::Resource::WRITE), 0xa5, info.size);
    }
  }

  void send(const Frames& frames)
  {
    // Every frame but the last carries sndmore, so the subscriber receives all of them as one
    // multipart message.
    for (std::size_t i = 0; i < frames.size(); ++i)
      hostile.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }

  // Sends until the subscriber has taken a message (the first ones go
  // nowhere while the connection is made), then takes what is still queued.
  bool deliver(const Frames& frames)
  {
    // A PUB socket drops what it sends before the subscription has reached it, so sending is
    // repeated, up to 50 times, until the count moves.
    const auto before = subscriber->messageCount();
    for (int attempt = 0; attempt < 50 && subscriber->messageCount() == before; ++attempt)
    {
      send(frames);
      subscriber->run();
    }
    auto taken = subscriber->messageCount();
    // Earlier attempts may also have been queued; draining until the count stays the same keeps
    // those copies from being counted against the next case.
    do
    {
      taken = subscriber->messageCount();
      subscriber->run();
    } while (subscriber->messageCount() != taken);
    return taken > before;
  }

  // A relay message of the given entries.
  static std::string payload(const std::vector<std::pair<std::string, std::string>>& entries)
  {
    QlxRelayMsgs::QlxRelayMsg msg;
    for (const auto& e : entries)
    {
      auto* f = msg.add_shm_files();
      f->set_name(e.first);
      f->set_data(e.second);
    }
    return msg.SerializeAsString();
  }

  QlxCore remote, local;
  QLX::QLXClient remoteClient, localClient;
  std::string endpoint;
  zmq::context_t context;
  zmq::socket_t hostile;
  std::unique_ptr<qlx_utils::QlxRelaySubscriber> subscriber;
};

TEST_F(HostileInputTest, NothingButASoundMessageTouchesMemory)
{
  // Each value has the exact size of its resource (8, 2 and 12 bytes), so these entries are the
  // ones the subscriber should accept.
  const std::string angle(8, '\x01'), mode(2, '\x02'), gains(12, '\x03');
  const std::string sound = payload({ { "/arm/angle", angle }, { "/arm/gains", gains }, { "/arm/mode", mode } });
  // The mebibyte case must still be delivered, so this size stays under the subscriber's frame
  // limit, unlike the over-limit frame in the next test.
  const std::string big(1 << 20, '\x7f');

  struct Case
  {
    const char* what;
    Frames frames;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "garbage", { "QLXR", "\x0a\xff\xff\xff\xff\xff\xff garbage" } },
    { "truncated", { "QLXR", sound.substr(0, sound.size() / 2) } },
    { "a mebibyte of garbage", { "QLXR", big } },
    { "a name not mirrored, twice, after sound entries",
      { "QLXR", payload({ { "/arm/angle", angle }, { "/arm/gains", gains }, { "/arm/elbow", mode },
                          { "/arm/elbow", mode } }) } },
    { "an entry without a name after sound entries",
      { "QLXR", payload({ { "/arm/angle", angle }, { "/arm/gains", gains }, { "", mode } }) } },
    { "too few bytes", { "QLXR", payload({ { "/arm/angle", angle }, { "/arm/mode", std::string(1, 'x') } }) } },
    { "too many bytes", { "QLXR", payload({ { "/arm/angle", angle }, { "/arm/gains", big.substr(0, 13) } }) } },
    { "name twice", { "QLXR", payload({ { "/arm/angle", angle }, { "/arm/angle", angle } }) } },
    { "topic longer than the filter", { "QLXRELAY", sound } },
    { "topic frame only", { "QLXR" } },
    { "topic and payload in one frame", { "QLXR" + sound } },
    { "a third frame", { "QLXR", sound, "more" } },
  };
  // clang-format on

  test_support::LogCapture log;
  // Every case below puts sound entries before a bad one where it can, so an equal snapshot shows
  // that no part of a rejected message was written.
  const auto before = snapshot(localClient);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto dropped = subscriber->droppedCount();
    // A failed delivery means the subscriber never counted the message, so the dropped and memory
    // checks after it would prove nothing.
    ASSERT_TRUE(deliver(c.frames));
    EXPECT_GT(subscriber->droppedCount(), dropped);
    EXPECT_EQ(snapshot(localClient), before);
  }
  // A topic outside the filter never reaches the subscriber.
  const auto taken = subscriber->messageCount();
  // The filter is a prefix match: "QLXRELAY" above passed it and was then dropped, while "XLQR" is
  // discarded before the subscriber counts it.
  send({ "XLQR", sound });
  subscriber->run();
  EXPECT_EQ(subscriber->messageCount(), taken);
  EXPECT_EQ(snapshot(localClient), before);

  // Warned at once, then at most once a second: far fewer lines than drops.
  const auto warnings = log.matching("relay message");
  ASSERT_GE(warnings.size(), 1u);
  // Twelve drops within a second may give only fewer lines than cases if the warnings are limited
  // in rate.
  EXPECT_LT(warnings.size(), cases.size());
  EXPECT_EQ(warnings[0].category, "orvane.QlxRelaySubscriber.run");
  EXPECT_EQ(warnings[0].priority, 400);
  // The first line reports a single drop, which shows that the first warning comes at once and is
  // not held back to be batched.
  EXPECT_EQ(warnings[0].message.rfind("Dropped 1 relay message that could not be applied; the last: ", 0), 0u)
      << warnings[0].message;

  // Run last, this message shows that none of the hostile input left the subscriber unable to
  // apply a valid update.
  ASSERT_TRUE(deliver({ "QLXR", sound }));
  const auto after = snapshot(localClient);
  EXPECT_EQ(after.at("/arm/angle"), angle);
  EXPECT_EQ(after.at("/arm/mode"), mode);
  EXPECT_EQ(after.at("/arm/gains"), gains);
}

TEST_F(HostileInputTest, AFrameOverTheLimitNeverArrivesAndTheConnectionIsMadeAgain)
{
  const std::string sound =
      payload({ { "/arm/angle", std::string(8, '\x01') }, { "/arm/gains", std::string(12, '\x03') } });
  // This first delivery makes sure the connection is up, so the oversized frame below has a live
  // connection to break.
  ASSERT_TRUE(deliver({ "QLXR", sound }));
  const auto before = snapshot(localClient);
  const auto taken = subscriber->messageCount();
  // With a limit of zero, the frame of limit + 1 bytes below would be a single byte and would test
  // nothing.
  ASSERT_GT(subscriber->frameLimit(), 0u);

  test_support::LogCapture log;
  // Exactly one byte over the limit, the smallest frame that must be refused.
  send({ "QLXR", std::string(subscriber->frameLimit() + 1, '\x7f') });
  ASSERT_TRUE(test_support::eventually(
      [&] {
        subscriber->run();
        return !log.matching("was dropped").empty();
      },
      10))
      << "no warning of the dropped connection";
  EXPECT_EQ(subscriber->messageCount(), taken);
  EXPECT_EQ(snapshot(localClient), before);
  const auto warning = log.matching("was dropped").at(0);
  EXPECT_EQ(warning.category, "orvane.QlxRelaySubscriber.run");
  EXPECT_EQ(warning.priority, 400);
  EXPECT_NE(warning.message.find("sent a frame of more than the " + std::to_string(subscriber->frameLimit()) +
                                 " bytes this subscriber takes"),
            std::string::npos)
      << warning.message;

  // ZeroMQ connects again: sound messages apply.
  const std::string next = payload({ { "/arm/mode", std::string(2, '\x09') } });
  // The connection is made again only after a while, and a PUB socket drops what it sends until
  // then, so the message is sent again on each try until it lands.
  ASSERT_TRUE(test_support::eventually(
      [&] {
        send({ "QLXR", next });
        subscriber->run();
        return snapshot(localClient).at("/arm/mode") == std::string(2, '\x09');
      },
      10));
}

}  // namespace
