// The register loader against a real QLXCore: register resources carry the
// module and type attributes, the table library is found on the library
// search path by its module name.
#include "register_test_support.h"

#include <regmap_loader/Register.h>

#include <quillex/QLXClient.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using motor_driver_test::setWord;
using motor_driver_test::thrownText;
using motor_driver_test::word;
using QLX::Resource;
using QLX::QLX_utils::CustomRegister;
using QLX::QLX_utils::Register;

// Zero cast to Resource::PtrDir, passed as the direction to every getRegister call in this file.
const auto kNoDirection = static_cast<Resource::PtrDir>(0);

// Each test gets its own QLXCore and client, so resources created in one test never reach another.
class RegisterLoaderTest : public ::testing::Test
{
protected:
  // A register resource with the given attributes; an empty value leaves the
  // attribute unset.
  std::shared_ptr<Register> makeRegister(const std::string& name, const std::string& module, const std::string& type)
  {
    // A two-byte uint16 resource marked "big"; all accessors in the table libraries act on one
    // such 16-bit word.
    client_.createResource(name, "uint16", 0, 2, "big", "");
    // An empty module or type skips setAbstractInfo, so MissingAttributeFailsWithTheTransportsText
    // can leave one attribute out.
    if (!module.empty())
      client_.setAbstractInfo(name, "module", module);
    if (!type.empty())
      client_.setAbstractInfo(name, "type", type);
    return std::make_shared<Register>(client_.getResource(name));
  }

  // core_ must be declared before client_: members are built in declaration order, and client_'s
  // initializer reads core_.uri().
  test_support::QlxCore core_;
  QLX::QLXClient client_{ core_.uri() };
};

// The factory `first` is destroyed at the end of the inner block, before any accessor is called.
// Also, two registers from different modules are loaded side by side.
TEST_F(RegisterLoaderTest, GetterAndSetterWorkThroughStdFunctionAndOutliveTheirFactory)
{
  auto ctrl2 = makeRegister("/drv/CtrlReg2", "strenda_registers", "CtrlReg2");
  auto ctrl1 = makeRegister("/drv/CtrlReg1", "reggen_test_registers", "CtrlReg1");
  std::function<unsigned int()> getControlMode;
  std::function<void(unsigned int)> setControlMode;
  std::function<unsigned int()> getMode;
  {
    std::shared_ptr<CustomRegister> first = ctrl2->getRegister(kNoDirection);
    getControlMode = first->loadGetter<unsigned int>("ControlMode");
    setControlMode = first->loadSetter<unsigned int>("ControlMode");
    getMode = ctrl1->getRegister(kNoDirection)->loadGetter<unsigned int>("Mode");
  }
  // ControlMode spans bits 1-3 of CtrlReg2, so 4 << 1 gives 0x008 in the low 12 bits, and the
  // setter adds a nonzero certificate in bits 12-15. The getter then returns 4, so the read view
  // of this resource sees what was written.
  setControlMode(4);
  const std::uint16_t written = word(*ctrl2, Resource::WRITE);
  EXPECT_EQ(0x008, written & 0x0FFF);
  EXPECT_NE(0, written & 0xF000);
  EXPECT_EQ(4u, getControlMode());

  // Mode is bits 0-7 of CtrlReg1, so bit 8 of 0x01A5 is dropped and the getter returns 0xA5.
  setWord(*ctrl1, Resource::WRITE, 0x01A5);
  EXPECT_EQ(0xA5u, getMode());
}

// Starting from 0x0FFF, clear must zero every field bit and still put its certificate in bits
// 12-15.
TEST_F(RegisterLoaderTest, ClearOfBrakePwmWritesItsCertificateAlone)
{
  auto brake = makeRegister("/drv/BrakePWM", "strenda_registers", "BrakePWM");
  setWord(*brake, Resource::WRITE, 0x0FFF);
  brake->getRegister(kNoDirection)->loadClear()();
  const std::uint16_t w = word(*brake, Resource::WRITE);
  EXPECT_EQ(0, w & 0x0FFF);
  EXPECT_NE(0, w & 0xF000);
}

// The library file name is "lib" + module + ".so". Accessor symbols are "<type>_set<Field>" /
// "<type>_get<Field>", matched with exact case: ControlMode belongs to CtrlReg2, and "controlmode"
// matches nothing.
TEST_F(RegisterLoaderTest, MissingLibraryAndMissingAccessorAreNamed)
{
  auto nosuch = makeRegister("/drv/A", "nosuch", "CtrlReg1");
  EXPECT_EQ("Failed to open library:libnosuch.so", thrownText([&] { nosuch->getRegister(kNoDirection); }));

  auto ctrl1 = makeRegister("/drv/CtrlReg1", "strenda_registers", "CtrlReg1");
  auto factory = ctrl1->getRegister(kNoDirection);
  EXPECT_EQ("Failed to locate function: CtrlReg1_setControlMode",
            thrownText([&] { factory->loadSetter<unsigned int>("ControlMode"); }));
  EXPECT_EQ("Failed to locate function: CtrlReg1_getcontrolmode",
            thrownText([&] { factory->loadGetter<unsigned int>("controlmode"); }));
  // The factory stays usable.
  EXPECT_NO_THROW(factory->loadGetter<unsigned int>("MotorEnable"));

  // Here the library opens, but the type has no symbols, so loadClear fails on NoSuchReg_clear.
  auto other = makeRegister("/drv/X", "strenda_registers", "NoSuchReg");
  EXPECT_EQ("Failed to locate function: NoSuchReg_clear",
            thrownText([&] { other->getRegister(kNoDirection)->loadClear(); }));
}

// The thrown text comes from the attribute lookup itself, so the test only checks that it names
// the missing attribute.
TEST_F(RegisterLoaderTest, MissingAttributeFailsWithTheTransportsText)
{
  auto untyped = makeRegister("/drv/A", "strenda_registers", "");
  EXPECT_NE(std::string::npos, thrownText([&] { untyped->getRegister(kNoDirection); }).find("type"));
  auto unmoduled = makeRegister("/drv/B", "", "CtrlReg1");
  EXPECT_NE(std::string::npos, thrownText([&] { unmoduled->getRegister(kNoDirection); }).find("module"));
}

// Module and type come from attributes any client may set: anything but
// letters, digits and '_' is refused before a library is opened, so a module
// never becomes a path, even when a library lies where that path leads.
TEST_F(RegisterLoaderTest, ModuleOrTypeThatIsNoPlainNameOpensNothing)
{
  // Copies of the real library are placed where "../x" and "a/b" would lead as relative paths,
  // "lib../x.so" and "liba/b.so". If the checks were missing, dlopen would find a real file there.
  test_support::TempDir dir("regmap-path");
  const std::filesystem::path root = dir.path();
  std::filesystem::create_directories(root / "lib..");
  std::filesystem::create_directories(root / "liba");
  std::filesystem::copy_file(STRENDA_REGISTERS_LIB, root / "lib.." / "x.so");
  std::filesystem::copy_file(STRENDA_REGISTERS_LIB, root / "liba" / "b.so");
  const std::filesystem::path previous = std::filesystem::current_path();
  // Relative library paths resolve against the working directory, so it is moved into the temp
  // tree. It is set back at the end of the test.
  std::filesystem::current_path(root);

  struct Case
  {
    const char* module;
    const char* type;
    const char* file;
  };
  // A counter gives each case its own resource name.
  int n = 0;
  // A space in the module, or a path in the type, is refused too. The message still names "lib" +
  // module + ".so" even when only the type is bad.
  for (const Case& c : { Case{ "../x", "CtrlReg1", "lib../x.so" }, Case{ "a/b", "CtrlReg1", "liba/b.so" },
                         Case{ "strenda registers", "CtrlReg1", "libstrenda registers.so" },
                         Case{ "strenda_registers", "../CtrlReg1", "libstrenda_registers.so" },
                         Case{ "strenda_registers", "Ctrl/Reg1", "libstrenda_registers.so" } })
  {
    SCOPED_TRACE(std::string(c.module) + " " + c.type);
    auto reg = makeRegister("/drv/R" + std::to_string(n++), c.module, c.type);
    EXPECT_EQ(std::string("Failed to open library:") + c.file, thrownText([&] { reg->getRegister(kNoDirection); }));
  }
  // RTLD_NOLOAD returns a handle only if the file is already loaded in this process, which proves
  // neither copy was opened. A handle it returns adds a reference, so it is closed again.
  for (const char* placed : { "lib../x.so", "liba/b.so" })
  {
    const std::string path = (root / placed).string();
    void* loaded = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(nullptr, loaded) << placed << " was opened";
    if (loaded)
      ::dlclose(loaded);
  }
  std::filesystem::current_path(previous);
}

}  // namespace
