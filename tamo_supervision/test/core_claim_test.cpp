// The core claim against a real QLXCore, within one process; across
// processes and PID namespaces the loop launcher's tests hold it.
#include <tamo_supervision/CoreClaim.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <test_support/qlx_core.h>

#include <memory>
#include <string>

namespace tamo_supervision_test
{
namespace
{
using tamo_supervision::CoreClaim;
using tamo_supervision::CoreClaimHeld;

TEST(CoreClaim, IsHeldUntilDestroyedAndPerRole)
{
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  auto loop = std::make_unique<CoreClaim>(client, "loop");
  try
  {
    CoreClaim again(client, "loop");
    FAIL() << "a held claim was taken again";
  }
  catch (const CoreClaimHeld& e)
  {
    EXPECT_EQ("the loop claim /claim/loop of the QLXCore at " + core.uri() + " is held by this process",
              std::string(e.what()));
  }
  EXPECT_NO_THROW(CoreClaim(client, "simulator"));
  loop.reset();
  EXPECT_NO_THROW(CoreClaim(client, "loop"));
}

// A resource of the claim's name that is no claim record of this layout
// (another size or type, or a record written by another version) is refused
// whole, never read as a claim.
TEST(CoreClaim, AResourceThatIsNoClaimRecordOfThisLayoutIsRefused)
{
  struct Case
  {
    const char* type;
    int size;
    const char* description;
  };
  const Case cases[] = {
    { "uint32", 128, "exclusive claim: holder pid and start time, program and host" },
    { "uint32", 64, "" },
    { "float64", 128, "" },
  };
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  int index = 0;
  for (const Case& c : cases)
  {
    const std::string role = "role" + std::to_string(index++);
    SCOPED_TRACE(role);
    client.createResource(CoreClaim::resourceName(role), c.type, 0, c.size, "little", c.description);
    try
    {
      CoreClaim claim(client, role);
      FAIL() << "taken";
    }
    catch (const QLX::QLXException& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("is no claim record of this layout")) << e.what();
    }
  }
}

}  // namespace
}  // namespace tamo_supervision_test
