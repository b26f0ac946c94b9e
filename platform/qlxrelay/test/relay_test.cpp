// The relay library against two real cores: mirroring by name, the
// publisher's message, and the subscriber's check-then-write of what arrives.
#include <qlxrelay/relay.h>

#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>

namespace
{
using test_support::QlxCore;

// One resource that the fixture creates in core A: its name, element type, size in bytes and byte
// order.
struct MirroredResource
{
  const char* name;
  const char* type;
  int size;
  const char* byteOrder;
};

// One resource of every element type, one an array, both byte orders.
const MirroredResource kMirrored[] = {
  { "/robot/a/float64", "float64", 8, "big" },    { "/robot/a/float32", "float32", 4, "little" },
  { "/robot/b/int32", "int32", 4, "big" },        { "/robot/b/uint32", "uint32", 4, "big" },
  { "/robot/c/int16", "int16", 2, "big" },        { "/robot/c/uint16", "uint16", 2, "little" },
  { "/robot/d/float64x3", "float64", 24, "big" },
};

// Maps an endpoint's resources and unmaps them on destruction.
struct Mapped
{
  // Descriptions listed from a core or mirrored into one; map() turns them into mappings.
  std::vector<QLX::ResourceInfo> infos;
  std::vector<std::string> names;
  // Filled by mapObjects and keyed by resource name; the destructor needs both the size and the
  // address of each mapping for munmap.
  std::map<std::string, unsigned int> sizes;
  std::map<std::string, void*> mapped;

  void map() { qlxrelay::mapObjects(infos, sizes, mapped); }
  // Unmaps each address with the size recorded under the same name.
  ~Mapped()
  {
    for (const auto& m : mapped)
      ::munmap(m.second, sizes.at(m.first));
  }
};

// Every byte of every resource of a core, by name.
std::map<std::string, std::string> snapshot(const QLX::QLXClient& core)
{
  // Maps each resource afresh through a Resource handle and copies its bytes, so two cores can be
  // compared whole with ==.
  std::map<std::string, std::string> out;
  for (const auto& info : core.listResources())
  {
    QLX::Resource r(info);
    out[info.name] = std::string(static_cast<const char*>(r.getPtr(QLX::Resource::READ)), info.size);
  }
  return out;
}

class RelayTest : public ::testing::Test
{
protected:
  // Each test gets two unexported cores. A receives the seven kMirrored resources at running
  // offsets 0, 8, 12, 16, 20, 22 and 24, 48 bytes in all. The int32 also gets two abstract-info
  // attributes, so mirroring of attributes is checked too.
  RelayTest()
    : coreA(QlxCore::Options::unexported()),
      coreB(QlxCore::Options::unexported()),
      clientA(coreA.uri()),
      clientB(coreB.uri())
  {
    int offset = 0;
    for (const auto& s : kMirrored)
    {
      clientA.createResource(s.name, s.type, offset, s.size, s.byteOrder, std::string("about ") + s.name);
      offset += s.size;
    }
    clientA.setAbstractInfo("/robot/b/int32", "module", "strenda_registers");
    clientA.setAbstractInfo("/robot/b/int32", "register", "MotCom");
  }

  // Sets every byte of one of A's resources to fill.
  void writeA(const std::string& name, unsigned char fill)
  {
    QLX::Resource r = clientA.getResource(name);
    std::memset(r.getPtr(QLX::Resource::WRITE), fill, r.getInfo().size);
  }

  // Mirrors A into B and sets up both sides' cycles.
  void setUpBothSides()
  {
    // Publisher side: A's resources are mapped and wrapped in a Publication that fills pubMsg.
    qlxrelay::listResources(clientA, pub.infos, pub.names);
    pub.map();
    publication = std::make_unique<qlxrelay::Publication>(qlxrelay::ResourceTable(pub.infos, pub.mapped), pubMsg);

    std::vector<QLX::ResourceInfo> remote;
    std::vector<std::string> remoteNames, created, attached;
    // Subscriber side: lists A again and mirrors it into B; B can be mapped only after
    // mirrorResources has created the resources there.
    qlxrelay::listResources(clientA, remote, remoteNames);
    qlxrelay::mirrorResources(remote, clientB, sub.infos, created, attached);
    sub.map();
    // "QLXR" is the topic the Application accepts, and applyPayload sends it by default.
    application = std::make_unique<qlxrelay::Application>(qlxrelay::ResourceTable(sub.infos, sub.mapped), "QLXR");
  }

  qlxrelay::Outcome applyPayload(const std::string& payload, const std::string& topic = "QLXR")
  {
    return application->apply(topic.data(), topic.size(), payload.data(), payload.size(), subMsg);
  }

  std::string publishedPayload()
  {
    std::string payload;
    // Each call fills pubMsg anew; as the tests below rely on, a Publication's first call gives
    // the named form with every resource and later calls give the packed form.
    publication->fill(pubMsg, payload);
    return payload;
  }

  // Members are built in this order, so the cores exist before the clients that take their URIs.
  // They are destroyed in reverse, so the Application and Publication go before the mappings their
  // tables were built from, and the cores go last.
  QlxCore coreA, coreB;
  QLX::QLXClient clientA, clientB;
  Mapped pub, sub;
  QlxRelayMsgs::QlxRelayMsg pubMsg, subMsg;
  std::unique_ptr<qlxrelay::Publication> publication;
  std::unique_ptr<qlxrelay::Application> application;
};

TEST_F(RelayTest, MirrorCreatesEveryRemoteResourceWithItsDescriptionUnderItsName)
{
  std::vector<QLX::ResourceInfo> remote, local;
  std::vector<std::string> names, created, attached;
  qlxrelay::listResources(clientA, remote, names);
  // Seven are listed, one per kMirrored entry.
  ASSERT_EQ(remote.size(), std::size(kMirrored));
  qlxrelay::mirrorResources(remote, clientB, local, created, attached);

  // B starts empty, so every name is created in listed order and none is attached.
  EXPECT_EQ(created, names);
  EXPECT_TRUE(attached.empty());
  ASSERT_EQ(local.size(), remote.size());
  for (std::size_t i = 0; i < remote.size(); ++i)
  {
    SCOPED_TRACE(remote[i].name);
    QLX::ResourceInfo b = clientB.getResourceInfo(remote[i].name);
    EXPECT_EQ(b.type, remote[i].type);
    EXPECT_EQ(b.offset, remote[i].offset);
    EXPECT_EQ(b.size, remote[i].size);
    EXPECT_EQ(b.byteOrder, remote[i].byteOrder);
    EXPECT_EQ(b.description, remote[i].description);
    EXPECT_EQ(b.abstractInfo, remote[i].abstractInfo);
    EXPECT_NE(b.objectName, remote[i].objectName);  // two cores, two objects
    // mirrorResources reports B's own object names, which are what the subscriber maps.
    EXPECT_EQ(local[i].objectName, b.objectName);
  }
}

TEST_F(RelayTest, MirrorAttachesAMatchingLocalResourceAndRefusesOneOfAnotherShape)
{
  struct Case
  {
    const char* what;
    const char* type;
    int size;
    const char* byteOrder;
    bool refused;
  };
  // Only the first case matches A's int16 in type, size and byte order; each of the others differs
  // in exactly one of them.
  const Case cases[] = {
    { "same shape", "int16", 2, "big", false },
    { "other element type", "uint16", 2, "big", true },
    { "other size", "int16", 4, "big", true },
    { "other byte order", "int16", 2, "little", true },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh core for each case, so a resource made in one case does not carry over to the next.
    QlxCore local(QlxCore::Options::unexported());
    QLX::QLXClient client(local.uri());
    client.createResource("/robot/c/int16", c.type, 0, c.size, c.byteOrder, "kept");
    std::vector<QLX::ResourceInfo> remote, mirrored;
    std::vector<std::string> names, created, attached;
    qlxrelay::listResources(clientA, remote, names);
    if (c.refused)
    {
      try
      {
        qlxrelay::mirrorResources(remote, client, mirrored, created, attached);
        ADD_FAILURE() << "not refused";
      }
      catch (const qlxrelay::RelayError& e)
      {
        // The error must name the clashing resource.
        EXPECT_NE(std::string(e.what()).find("'/robot/c/int16'"), std::string::npos) << e.what();
      }
    }
    else
    {
      qlxrelay::mirrorResources(remote, client, mirrored, created, attached);
      EXPECT_EQ(attached, std::vector<std::string>{ "/robot/c/int16" });
      // Of A's seven resources, six are created and one is attached.
      EXPECT_EQ(created.size(), remote.size() - 1);
      // Attaching keeps the local description rather than A's.
      EXPECT_EQ(client.getResourceInfo("/robot/c/int16").description, "kept");
    }
  }
}

TEST_F(RelayTest, APublishedMessageAppliedOnTheOtherSideCopiesEveryResource)
{
  setUpBothSides();
  // Fill values 0x11 to 0x17, one per resource, so a byte copied into the wrong resource shows up.
  unsigned char fill = 0x11;
  for (const auto& s : kMirrored)
    writeA(s.name, fill++);

  // The first message names every resource.
  const std::string named = publishedPayload();
  QlxRelayMsgs::QlxRelayMsg msg;
  ASSERT_TRUE(msg.ParseFromString(named));
  EXPECT_EQ(msg.shm_files_size(), static_cast<int>(std::size(kMirrored)));
  qlxrelay::Outcome outcome = applyPayload(named);
  EXPECT_EQ(outcome.verdict, qlxrelay::Verdict::Applied) << outcome.detail;
  EXPECT_EQ(snapshot(clientB), snapshot(clientA));

  // The next ones pack the bytes in the same layout.
  for (unsigned char value : { 0x7e, 0x7f })
  {
    // Only two resources change between packed messages, yet every resource is still compared.
    writeA("/robot/d/float64x3", value);
    writeA("/robot/c/int16", value);
    const std::string packed = publishedPayload();
    ASSERT_TRUE(msg.ParseFromString(packed));
    EXPECT_EQ(msg.shm_files_size(), 0);
    outcome = applyPayload(packed);
    EXPECT_EQ(outcome.verdict, qlxrelay::Verdict::Applied) << outcome.detail;
    EXPECT_EQ(snapshot(clientB), snapshot(clientA));
  }
}

TEST_F(RelayTest, AMessageThatIsNotWhollySoundIsDroppedWithoutTouchingMemory)
{
  setUpBothSides();
  for (const auto& s : kMirrored)
    writeA(s.name, 0x5a);
  // The publication's first payload, which is the named form.
  const std::string good = publishedPayload();

  // A message (of all resources but the first, so that it is not too large)
  // whose every entry is sound but the last: entries before the bad one must
  // not be written either.
  auto withLast = [&](const std::function<void(QlxRelayMsgs::ShmFileMsg&)>& change) {
    QlxRelayMsgs::QlxRelayMsg msg;
    msg.ParseFromString(good);
    msg.mutable_shm_files()->DeleteSubrange(0, 1);
    // Only the last remaining entry is changed, so every entry before it is sound.
    change(*msg.mutable_shm_files(msg.shm_files_size() - 1));
    return msg.SerializeAsString();
  };
  QlxRelayMsgs::QlxRelayMsg twice;
  twice.ParseFromString(good);
  // Keeps entry 0 alone and then appends a copy of it, so one resource is named twice.
  twice.mutable_shm_files()->DeleteSubrange(1, twice.shm_files_size() - 1);
  *twice.add_shm_files() = twice.shm_files(0);
  QlxRelayMsgs::QlxRelayMsg unmirroredTwice;
  unmirroredTwice.ParseFromString(good);
  // Two entries for a name that B does not mirror: duplicates are refused even among names that
  // would be skipped.
  for (int i = 0; i < 2; ++i)
  {
    auto* extra = unmirroredTwice.add_shm_files();
    extra->set_name("/robot/z/none");
    extra->set_data("abcd");
  }

  // The publication's second payload, so packed; good names its layout.
  const std::string packed = publishedPayload();
  auto repacked = [&](const std::function<void(QlxRelayMsgs::QlxRelayMsg&)>& change) {
    QlxRelayMsgs::QlxRelayMsg msg;
    msg.ParseFromString(packed);
    change(msg);
    return msg.SerializeAsString();
  };

  struct Case
  {
    const char* what;
    std::string topic;
    std::string payload;
    qlxrelay::Verdict verdict;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "wrong topic", "QLXS", good, qlxrelay::Verdict::WrongTopic },
    { "topic with more after the filter", "QLXRX", good, qlxrelay::Verdict::WrongTopic },
    { "garbage", "QLXR", std::string("\xff\xff\xff\xff\x0f garbage", 10), qlxrelay::Verdict::Unparsable },
    { "truncated", "QLXR", good.substr(0, good.size() - 3), qlxrelay::Verdict::Unparsable },
    { "oversized", "QLXR", good + std::string(application->payloadLimit(), '\0'), qlxrelay::Verdict::TooLarge },
    { "entry without a name", "QLXR", withLast([](auto& e) { e.set_name(""); }), qlxrelay::Verdict::Unnamed },
    { "resource not mirrored, named twice", "QLXR", unmirroredTwice.SerializeAsString(),
      qlxrelay::Verdict::Duplicate },
    { "bytes short", "QLXR", withLast([](auto& e) { e.mutable_data()->pop_back(); }), qlxrelay::Verdict::WrongSize },
    { "bytes over", "QLXR", withLast([](auto& e) { e.mutable_data()->push_back('x'); }), qlxrelay::Verdict::WrongSize },
    { "resource named twice", "QLXR", twice.SerializeAsString(), qlxrelay::Verdict::Duplicate },
    { "packed, unknown layout", "QLXR", repacked([](auto& m) { m.set_layout(m.layout() + 1); }),
      qlxrelay::Verdict::UnknownLayout },
    { "packed, a byte short", "QLXR", repacked([](auto& m) { m.mutable_data()->pop_back(); }),
      qlxrelay::Verdict::WrongSize },
    { "packed, a byte over", "QLXR", repacked([](auto& m) { m.mutable_data()->push_back('x'); }),
      qlxrelay::Verdict::WrongSize },
    { "named and packed at once", "QLXR", repacked([](auto& m) { m.add_shm_files()->set_name("/robot/c/int16"); }),
      qlxrelay::Verdict::Unparsable },
  };
  // clang-format on
  const auto before = snapshot(clientB);
  // Every case must be refused with its own verdict and a non-empty detail, and B must stay as it
  // was before the loop.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    qlxrelay::Outcome outcome = applyPayload(c.payload, c.topic);
    EXPECT_EQ(outcome.verdict, c.verdict) << outcome.detail;
    EXPECT_FALSE(outcome.detail.empty());
    EXPECT_EQ(snapshot(clientB), before);
  }

  // Sound messages afterwards still apply.
  EXPECT_EQ(applyPayload(good).verdict, qlxrelay::Verdict::Applied);
  // packed applies because good, applied just before it, named its layout; none of the refused
  // cases left the Application unable to take it.
  EXPECT_EQ(applyPayload(packed).verdict, qlxrelay::Verdict::Applied);
  // Every resource of A was filled with 0x5a, so B now equals A.
  EXPECT_EQ(snapshot(clientB), snapshot(clientA));
}

TEST_F(RelayTest, PackedBytesFollowTheLayoutOfTheLastNamedMessage)
{
  setUpBothSides();
  // A publisher of fewer resources (its core had fewer at its start): its
  // named message shows the layout, packed ones of it then apply.
  std::vector<std::pair<std::string, std::string>> entries = { { "/robot/b/int32", "\x01\x02\x03\x04" },
                                                               { "/robot/a/float32", "\x05\x06\x07\x08" } };
  // Two entries of 4 bytes each, in an order unlike the mirror's own: b/int32 first, a/float32
  // second.
  QlxRelayMsgs::QlxRelayMsg named, packed;
  qlxrelay::LayoutDigest digest;
  std::string bytes;
  for (const auto& e : entries)
  {
    auto* f = named.add_shm_files();
    f->set_name(e.first);
    f->set_data(e.second);
    // The digest is fed the same names and sizes as the named message carries, in entry order, so
    // its value identifies this layout.
    digest.add(e.first, e.second.size());
    bytes += e.second;
  }
  packed.set_layout(digest.value());
  packed.set_data("abcdefgh");
  // A layout that no named message has shown yet is unknown, even with a matching digest.
  EXPECT_EQ(applyPayload(packed.SerializeAsString()).verdict, qlxrelay::Verdict::UnknownLayout);

  // The same digest on the named message makes the layout known once it is applied.
  named.set_layout(digest.value());
  EXPECT_EQ(applyPayload(named.SerializeAsString()).verdict, qlxrelay::Verdict::Applied);
  // The 8 packed bytes split in entry order: "abcd" goes to the int32 and "efgh" to the float32.
  EXPECT_EQ(applyPayload(packed.SerializeAsString()).verdict, qlxrelay::Verdict::Applied);
  const auto b = snapshot(clientB);
  EXPECT_EQ(b.at("/robot/b/int32"), "abcd");
  EXPECT_EQ(b.at("/robot/a/float32"), "efgh");
  // The mirror's own layout stays known.
  EXPECT_EQ(applyPayload(publishedPayload()).verdict, qlxrelay::Verdict::Applied);
  EXPECT_EQ(applyPayload(publishedPayload()).verdict, qlxrelay::Verdict::Applied);
}

// A publisher whose core holds resources the subscriber does not mirror
// (created after the subscriber listed it): the mirrored ones are applied,
// from its named message and from the packed ones of the layout it shows, and
// the others skipped and named.
TEST_F(RelayTest, ResourcesThatAreNotMirroredAreSkippedAndTheOthersApplied)
{
  setUpBothSides();
  // Two resources that A gets after B has mirrored it: b/later sorts among the mirrored names and
  // z/later after them.
  clientA.createResource("/robot/b/later", "float64", 0, 16, "big", "");
  clientA.createResource("/robot/z/later", "int16", 0, 2, "big", "");
  Mapped grown;
  qlxrelay::listResources(clientA, grown.infos, grown.names);
  grown.map();
  QlxRelayMsgs::QlxRelayMsg grownMsg;
  // A second Publication over all nine of A's resources, with a message buffer of its own.
  qlxrelay::Publication grownPublication(qlxrelay::ResourceTable(grown.infos, grown.mapped), grownMsg);
  auto published = [&] {
    std::string payload;
    grownPublication.fill(grownMsg, payload);
    return payload;
  };
  auto mirroredOfA = [&] {
    auto a = snapshot(clientA);
    a.erase("/robot/b/later");
    a.erase("/robot/z/later");
    return a;
  };

  // Fill values 0x31 to 0x37, then 0x77 in b/later.
  unsigned char fill = 0x31;
  for (const auto& s : kMirrored)
    writeA(s.name, fill++);
  writeA("/robot/b/later", 0x77);
  const std::string named = published();
  // The second call, so packed in the grown layout.
  const std::string packed = published();
  // Packed bytes of the grown layout mean nothing before its named message.
  EXPECT_EQ(applyPayload(packed).verdict, qlxrelay::Verdict::UnknownLayout);

  qlxrelay::Outcome outcome = applyPayload(named);
  EXPECT_EQ(outcome.verdict, qlxrelay::Verdict::Applied) << outcome.detail;
  // The two later resources are counted and skipped, not refused.
  EXPECT_EQ(outcome.ignored, 2u);
  // The skipped names, each quoted, joined by commas, in name order.
  EXPECT_EQ(application->ignoredSummary(), "'/robot/b/later', '/robot/z/later'");
  EXPECT_EQ(snapshot(clientB), mirroredOfA());
  // B keeps its seven resources: applying creates nothing.
  EXPECT_EQ(clientB.listResources().size(), std::size(kMirrored));

  for (unsigned char value : { 0x41, 0x42 })
  {
    for (const auto& s : kMirrored)
      writeA(s.name, value);
    // z/later changes as well, and its bytes are skipped in the packed form too.
    writeA("/robot/z/later", value);
    outcome = applyPayload(published());
    EXPECT_EQ(outcome.verdict, qlxrelay::Verdict::Applied) << outcome.detail;
    EXPECT_EQ(outcome.ignored, 2u);
    EXPECT_EQ(snapshot(clientB), mirroredOfA());
  }
  // Still checked whole: a byte short of the grown layout is refused.
  QlxRelayMsgs::QlxRelayMsg shortOne;
  // A packed payload in the grown layout, made one byte short below.
  shortOne.ParseFromString(published());
  shortOne.mutable_data()->pop_back();
  const auto before = snapshot(clientB);
  EXPECT_EQ(applyPayload(shortOne.SerializeAsString()).verdict, qlxrelay::Verdict::WrongSize);
  EXPECT_EQ(snapshot(clientB), before);
}

TEST(DropReportTest, WarnsAtOnceThenAtMostOncePerIntervalCountingTheDropsBetween)
{
  using namespace std::chrono;
  // A one-second interval; the time points are built by hand, so the test needs no running clock.
  qlxrelay::DropReport report(seconds(1));
  // One hour past the clock's epoch, a base for the offsets below.
  const auto t = qlxrelay::DropReport::Clock::time_point() + hours(1);
  std::uint64_t count = 0;
  // The first drop warns at once, with a count of 1.
  EXPECT_TRUE(report.note(t, count));
  EXPECT_EQ(count, 1u);
  // Drops within the interval are counted but not reported.
  EXPECT_FALSE(report.note(t + milliseconds(10), count));
  EXPECT_FALSE(report.note(t + milliseconds(500), count));
  // Exactly one interval after the last warning it warns again, counting the two drops held back
  // plus this one: 3.
  EXPECT_TRUE(report.note(t + milliseconds(1000), count));
  EXPECT_EQ(count, 3u);
  // total counts all four drops, whether warned about or not.
  EXPECT_EQ(report.total(), 4u);
}

}  // namespace
