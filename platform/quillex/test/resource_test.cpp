/*
 * Tests Resource handles, made by QLXClient against a test core, on their own terms. Copies of a
 * handle share one mapping, and that mapping outlives the client, the original handle and the
 * core's process. getPtr accepts only the READ and WRITE directions. withViews joins the read view
 * of one resource to the write view of another. A Resource built from a ResourceInfo that names a
 * bad object or an unusable size throws QLXException when it is constructed.
 */
#include <quillex/QLXClient.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using QLX::QLXClient;
using QLX::QLXException;
using QLX::Resource;
using QLX::ResourceInfo;

TEST(QlxResource, CopiesShareTheMappingAndOutliveClientAndCore)
{
  test_support::QlxCore core;
  std::unique_ptr<Resource> original;
  {
    QLXClient client(core.uri());
    // Created inside a block so that the client is destroyed before the handle is used.
    original = std::make_unique<Resource>(client.createResource("/a/value", "uint32", 0, 4, "big", ""));
  }
  Resource copy = *original;
  std::shared_ptr<Resource> held = std::make_shared<Resource>(copy);
  // Equal pointers show that the copy shares the original's mapping instead of making a new one.
  EXPECT_EQ(original->getPtr(Resource::READ), copy.getPtr(Resource::READ));

  const unsigned char word[4] = { 0xde, 0xad, 0xbe, 0xef };
  std::memcpy(held->getPtr(Resource::WRITE), word, 4);
  original.reset();
  // Bytes written through one copy are read back through another after the first handle is gone.
  EXPECT_EQ(0, std::memcmp(word, copy.getPtr(Resource::READ), 4));

  // The core's exit removes the object's name, not the bytes of a mapping.
  core.stop();
  // The bytes and the name recorded in the handle are still there after core.stop().
  EXPECT_EQ(0, std::memcmp(word, held->getPtr(Resource::READ), 4));
  EXPECT_EQ("/a/value", held->getInfo().name);
}

TEST(QlxResource, PtrDirections)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  Resource r = client.createResource("/a/value", "int16", 0, 2, "big", "");
  // PtrDir values 1 and 2 are READ and WRITE; 0 and 3 throw.
  EXPECT_EQ(r.getPtr(Resource::READ), r.getPtr(Resource::PtrDir(1)));
  EXPECT_EQ(r.getPtr(Resource::WRITE), r.getPtr(Resource::PtrDir(2)));
  EXPECT_NE(nullptr, r.getPtr(Resource::READ));
  EXPECT_THROW(r.getPtr(Resource::PtrDir(0)), QLXException);
  EXPECT_THROW(r.getPtr(Resource::PtrDir(3)), QLXException);
}

TEST(QlxResource, WithViewsReadsOneResourceAndWritesAnother)
{
  test_support::QlxCore core;
  std::unique_ptr<Resource> split;
  // The temporary client is destroyed at the end of this statement, but readSide stays usable.
  Resource readSide = QLXClient(core.uri()).createResource("/a/read", "uint16", 0, 2, "big", "");
  {
    QLXClient client(core.uri());
    Resource writeSide = client.createResource("/a/write", "uint16", 0, 2, "big", "");
    split = std::make_unique<Resource>(Resource::withViews(readSide, writeSide));
  }
  // The write side's mapping lives as long as the split handle.
  std::memset(split->getPtr(Resource::WRITE), 0xab, 2);
  EXPECT_EQ(readSide.getPtr(Resource::READ), split->getPtr(Resource::READ));
  EXPECT_NE(split->getPtr(Resource::READ), split->getPtr(Resource::WRITE));
  // Writing 0xab through the split handle leaves /a/read at 0.
  EXPECT_EQ(0, static_cast<unsigned char*>(readSide.getPtr(Resource::READ))[0]);
  // A fresh client sees the write in /a/write, so the write view reaches the core's object.
  EXPECT_EQ(0xab, static_cast<unsigned char*>(QLXClient(core.uri()).getResource("/a/write").getPtr(Resource::READ))[1]);
  // The info of a split handle is that of its read side.
  EXPECT_EQ("/a/read", split->getInfo().name);
}

TEST(QlxResource, DescriptionsThatCannotBeMappedThrow)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  // good is taken from a real resource, and each case changes only the object name or the size.
  ResourceInfo good = client.createResource("/a/value", "float64", 0, 8, "big", "").getInfo();

  struct Case
  {
    std::string objectName;
    int objectSize;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "", 8 },
    { good.objectName.substr(1), 8 },       // no leading "/"
    { "/../" + good.objectName.substr(1), 8 },
    { "/sub/dir", 8 },
    { "/..", 8 },
    { "/" + core.prefix() + ".absent", 8 },
    { good.objectName, 0 },
    { good.objectName, -8 },
    { good.objectName, 4096 },  // larger than the object: would fault on access
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE("'" + c.objectName + "' " + std::to_string(c.objectSize));
    ResourceInfo info = good;
    info.objectName = c.objectName;
    info.objectSize = c.objectSize;
    // Every bad description throws while the Resource is being constructed, including a size of
    // 4096, which is larger than the object.
    EXPECT_THROW(Resource{ info }, QLXException);
  }
  // The unchanged description maps without throwing.
  EXPECT_NO_THROW(Resource{ good });
}

}  // namespace
