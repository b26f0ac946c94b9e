// StrendaApiBase as outside code meets it: a fake driver of its own, built
// against the interface alone (this program links none of the driver
// libraries), and the libraries as a loader sees them.
#include <strenda_api/StrendaApiBase.h>
#include <strenda_api/detail/StrendaApiOperations.h>

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using strenda_api::StrendaApiBase;

// An object of the interface is exactly one pointer wide, the room the usual ABI gives the hidden
// vtable pointer of a polymorphic class, so adding a data member to StrendaApiBase stops this file
// from compiling.
static_assert(sizeof(StrendaApiBase) == sizeof(void*), "the interface holds no data");

// A user's fake driver: every call is logged by name; each argument comes
// back one higher, so that both directions of the reference show.
class FakeDriver : public StrendaApiBase
{
public:
  // The fake keeps a reference to the caller's log, so the log must outlive the fake; the test
  // destroys the fake before reading the log.
  explicit FakeDriver(std::vector<std::string>& log) : log_(log) {}
  // The last log entry; the test expects it only after deleting through a base pointer, which
  // shows the interface's destructor dispatches here.
  ~FakeDriver() override { log_.push_back("~FakeDriver"); }

  // The client pointer is ignored, so the test can pass nullptr.
  void Subscribe(const std::string& node, QLX::QLXClient*) override { log_.push_back("Subscribe " + node); }

  // __func__ is the bare member name, such as "clearFault", which is the same text the test gets
  // by stringifying the operation's name from the list.
  void clearBootloaderMode() override { log_.push_back(__func__); }
  void clearFault() override { log_.push_back(__func__); }
  void clearProcReset() override { log_.push_back(__func__); }
  void deltaHysteresis() override { log_.push_back(__func__); }
  void disableFaults() override { log_.push_back(__func__); }
  void disableMotor() override { log_.push_back(__func__); }
  void enableFaults() override { log_.push_back(__func__); }
  void enableMotor() override { log_.push_back(__func__); }
  void enterCalMode() override { log_.push_back(__func__); }
  void exitCalMode() override { log_.push_back(__func__); }
  // Each accessor logs its own name and writes its argument back one higher through the reference.
  void getAps1TolFault(unsigned int& v) override { bump(__func__, v); }
  void getAps2TolFault(unsigned int& v) override { bump(__func__, v); }
  void getApsFault(unsigned int& v) override { bump(__func__, v); }
  void getBootloaderMode(unsigned int& v) override { bump(__func__, v); }
  void getBrakeRelease(unsigned int& v) override { bump(__func__, v); }
  void getBridgeEnable(unsigned int& v) override { bump(__func__, v); }
  void getBridgeTemp_C(unsigned short& v) override { bump(__func__, v); }
  void getCalibrationMode(unsigned int& v) override { bump(__func__, v); }
  void getChecksumFault(unsigned int& v) override { bump(__func__, v); }
  void getClearEncoder(unsigned int& v) override { bump(__func__, v); }
  void getClearFaultCmd(unsigned int& v) override { bump(__func__, v); }
  void getCommFault(unsigned int& v) override { bump(__func__, v); }
  void getCommutationSel(unsigned int& v) override { bump(__func__, v); }
  void getControlModeCmd(unsigned int& v) override { bump(__func__, v); }
  void getDisableFaults(unsigned int& v) override { bump(__func__, v); }
  void getDriveModFault(unsigned int& v) override { bump(__func__, v); }
  void getEffort(float& v) override { bump(__func__, v); }
  void getEffortCommand(float& v) override { bump(__func__, v); }
  void getEncDriftFault(unsigned int& v) override { bump(__func__, v); }
  void getEstopOK(unsigned int& v) override { bump(__func__, v); }
  void getJerkFault(unsigned int& v) override { bump(__func__, v); }
  void getJointFault(unsigned int& v) override { bump(__func__, v); }
  void getLimitFault(unsigned int& v) override { bump(__func__, v); }
  void getLogicCardTemp_C(short& v) override { bump(__func__, v); }
  void getMotComSource(unsigned int& v) override { bump(__func__, v); }
  void getMotComSourceCmd(unsigned int& v) override { bump(__func__, v); }
  void getMotorEnable(unsigned int& v) override { bump(__func__, v); }
  void getMotorEnableCmd(unsigned int& v) override { bump(__func__, v); }
  void getMotorPowerDetected(unsigned int& v) override { bump(__func__, v); }
  void getMotorTemp_C(unsigned short& v) override { bump(__func__, v); }
  void getOverTempFault(unsigned int& v) override { bump(__func__, v); }
  void getPosition(float& v) override { bump(__func__, v); }
  void getPositionCommand(float& v) override { bump(__func__, v); }
  void getProcAlive(unsigned int& v) override { bump(__func__, v); }
  void getProcHeartbeat(unsigned short& v) override { bump(__func__, v); }
  void getProcReset(unsigned int& v) override { bump(__func__, v); }
  void getRotorInitDone(unsigned int& v) override { bump(__func__, v); }
  void getSpringDefFault(unsigned int& v) override { bump(__func__, v); }
  void getTorqueLimitFault(unsigned int& v) override { bump(__func__, v); }
  void getVelocity(float& v) override { bump(__func__, v); }
  void getVelocityCommand(float& v) override { bump(__func__, v); }
  void getVelocityFault(unsigned int& v) override { bump(__func__, v); }
  void impedanceMode() override { log_.push_back(__func__); }
  void park() override { log_.push_back(__func__); }
  void positionMode() override { log_.push_back(__func__); }
  void setBootloaderMode() override { log_.push_back(__func__); }
  void setEffortCommand(float& v) override { bump(__func__, v); }
  void setPositionCommand(float& v) override { bump(__func__, v); }
  void setProcReset() override { log_.push_back(__func__); }
  void setVelocityCommand(float& v) override { bump(__func__, v); }
  void spaceVector() override { log_.push_back(__func__); }
  void torqueMode() override { log_.push_back(__func__); }
  void zeroEffortCommand() override { log_.push_back(__func__); }

private:
  // The cast is needed because value + 1 promotes short and unsigned short to int; for unsigned
  // short 41 the sum is int 42, cast back to 42. For float, 41.0f becomes 42.0f.
  template <typename T>
  void bump(const char* name, T& value)
  {
    log_.push_back(name);
    value = static_cast<T>(value + 1);
  }

  std::vector<std::string>& log_;
};

// The fake through a base pointer: Subscribe and every operation reach the
// fake's own override, arguments go both ways, and deleting through the
// interface destroys the fake.
TEST(StrendaInterfaceTest, AUsersFakeIsDrivenThroughTheInterface)
{
  std::vector<std::string> log;
  // Held as a base pointer so every call and the final delete go through the interface's virtual
  // dispatch.
  std::unique_ptr<StrendaApiBase> api = std::make_unique<FakeDriver>(log);
  api->Subscribe("/left_leg/knee", nullptr);
  std::vector<std::string> expected = { "Subscribe /left_leg/knee" };
// The first macro argument is unused; each command call is followed by its expected log entry, so
// the expected order is the call order.
#define CALL_COMMAND(X, name) \
  api->name();                \
  expected.push_back(#name);
// Each accessor starts at 41 and must come back as 42, which proves the fake read the caller's
// value and wrote its result back into the same variable.
#define CALL_ACCESS(X, name, type)                    \
  {                                                   \
    type value = 41;                                  \
    api->name(value);                                 \
    expected.push_back(#name);                        \
    EXPECT_EQ(static_cast<type>(42), value) << #name; \
  }
  // Expands once per listed operation, in list order.
  STRENDA_API_OPERATIONS(CALL_COMMAND, CALL_ACCESS, )
#undef CALL_COMMAND
#undef CALL_ACCESS
  api.reset();
  expected.push_back("~FakeDriver");
  // Vector equality checks names, count and order, so a call that landed in another override, or a
  // missing destructor entry, fails here.
  EXPECT_EQ(expected, log);
}

// Whether a class that implements the interface but leaves out one
// operation is still abstract: Probe<Tag_X> overrides every operation
// but X, Probe<void> all of them.
template <class Omit, class Base>
struct SubscribeLayer : Base
{
  // The innermost layer: it overrides Subscribe in every probe, so only the listed operations
  // decide abstractness.
  void Subscribe(const std::string&, QLX::QLXClient*) override {}
};
// For each operation, declares a tag type and a layer that overrides the operation; the bool
// parameter picks the empty specialization when Omit is that operation's tag, leaving that one
// operation without an override.
#define PROBE_LAYER(name, signature)                                              \
  struct Tag_##name                                                               \
  {                                                                               \
  };                                                                              \
  template <class Omit, class Base, bool = std::is_same<Omit, Tag_##name>::value> \
  struct Layer_##name : Base                                                      \
  {                                                                               \
    void name signature override {}                                               \
  };                                                                              \
  template <class Omit, class Base>                                               \
  struct Layer_##name<Omit, Base, true> : Base                                    \
  {                                                                               \
  };
// Commands take no argument.
#define PROBE_COMMAND(X, name) PROBE_LAYER(name, ())
// Accessors take a reference to the listed type, matching the interface's signatures, so the
// override keyword rejects any mismatch at compile time.
#define PROBE_ACCESS(X, name, type) PROBE_LAYER(name, (type&))
// The open and close macros below nest every layer around SubscribeLayer, e.g. for operations a
// and b: Layer_a<Omit, Layer_b<Omit, SubscribeLayer<Omit, StrendaApiBase>>>.
STRENDA_API_OPERATIONS(PROBE_COMMAND, PROBE_ACCESS, )
#define OPEN_COMMAND(X, name) Layer_##name < Omit,
#define OPEN_ACCESS(X, name, type) OPEN_COMMAND(X, name)
#define CLOSE_COMMAND(X, name) >
#define CLOSE_ACCESS(X, name, type) >
template <class Omit>
using Probe = STRENDA_API_OPERATIONS(OPEN_COMMAND, OPEN_ACCESS, )
    SubscribeLayer<Omit, StrendaApiBase> STRENDA_API_OPERATIONS(CLOSE_COMMAND, CLOSE_ACCESS, );

// A class that misses an operation inherits no behaviour for it: it cannot
// be made at all.
TEST(StrendaInterfaceTest, EveryOperationIsPure)
{
  // No tag is void, so Probe<void> overrides every listed operation; if it is still abstract, the
  // interface has a pure virtual the list does not name.
  EXPECT_FALSE(std::is_abstract<Probe<void>>::value) << "the list of operations misses one of the interface's";
  struct Case
  {
    const char* name;
    bool abstract;
  };
// is_abstract is evaluated at compile time for the probe that omits exactly this operation.
#define CASE_COMMAND(X, name) { #name, std::is_abstract<Probe<Tag_##name>>::value },
#define CASE_ACCESS(X, name, type) CASE_COMMAND(X, name)
  const std::vector<Case> cases = { STRENDA_API_OPERATIONS(CASE_COMMAND, CASE_ACCESS, ) };
#undef CASE_COMMAND
#undef CASE_ACCESS
  // An omitted operation keeps the class abstract only when the interface gives it no body, so a
  // concrete probe means that operation has a default implementation.
  for (const Case& c : cases)
    EXPECT_TRUE(c.abstract) << "StrendaApiBase::" << c.name << " is not pure";
  EXPECT_TRUE(std::is_abstract<StrendaApiBase>::value);
  EXPECT_TRUE(std::has_virtual_destructor<StrendaApiBase>::value);
}

// Mangled names of members of strenda_api classes, checked against the
// demangler so that a slip here cannot pass for a missing symbol.
std::string mangled(const std::string& cls, const std::string& member, const std::string& parameters)
{
  // Itanium nested-name form: "_ZN", the namespace with its length, the class with its length,
  // then the member as given (already length-prefixed and closed with "E"), then the parameter
  // codes. For "StrendaAPI" and clearFault: "_ZN11strenda_api10StrendaAPI10clearFaultEv".
  return "_ZN11strenda_api" + std::to_string(cls.size()) + cls + member + parameters;
}

std::string demangled(const std::string& symbol)
{
  int status = 0;
  char* text = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  const std::string result = status == 0 ? text : "(" + symbol + " does not demangle)";
  std::free(text);
  return result;
}

struct Member
{
  // Includes its length prefix and the closing "E" of the nested name.
  std::string symbol;  // after the class, for mangled
  // Itanium parameter codes, e.g. "v" for no parameters, "Rf" for float&.
  std::string parameters;
  std::string readable;  // after "strenda_api::<class>::"
};

// Only declared for a general type, so an accessor type without one of the four specializations
// fails to link.
template <typename T>
const char* parameterCode();
template <>
const char* parameterCode<unsigned int>()
{
  return "Rj";
}
template <>
const char* parameterCode<unsigned short>()
{
  return "Rt";
}
template <>
const char* parameterCode<short>()
{
  return "Rs";
}
template <>
const char* parameterCode<float>()
{
  return "Rf";
}

// Subscribe and the 63 operations.
std::vector<Member> interfaceMembers()
{
  // Subscribe is spelled out by hand because its string parameter mangles to the std::__cxx11
  // form, with the readable text the demangler prints for it.
  std::vector<Member> members = {
    { "9SubscribeE", "RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPN3QLX9QLXClientE",
      "Subscribe(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, "
      "QLX::QLXClient*)" },
  };
// sizeof on the stringified name counts the terminating null, hence the minus one: clearFault
// gives 11 - 1 = 10, so "10clearFaultE", parameters "v", readable "clearFault()".
#define MEMBER_COMMAND(X, name) members.push_back({ std::to_string(sizeof(#name) - 1) + #name "E", "v", #name "()" });
// For example getEffort with float gives "9getEffortE", "Rf" and "getEffort(float&)".
#define MEMBER_ACCESS(X, name, type) \
  members.push_back({ std::to_string(sizeof(#name) - 1) + #name "E", parameterCode<type>(), #name "(" #type "&)" });
  STRENDA_API_OPERATIONS(MEMBER_COMMAND, MEMBER_ACCESS, )
#undef MEMBER_COMMAND
#undef MEMBER_ACCESS
  return members;
}

// Each driver library defines its own class's destructor, Subscribe and
// operations (the linear ones their own three as well), and nothing of the
// interface but what the header gives inline.
TEST(StrendaInterfaceTest, EachLibraryDefinesItsOwnClasssOperations)
{
  struct Library
  {
    const char* path;
    std::string cls;
    // Linear libraries must also define the three members of linearMembers.
    bool linear;
  };
  const std::vector<Library> libraries = { { STRENDA_API_LIB, "StrendaAPI", false },
                                           { STRENDA_API_LINEAR_RENISHAW_LIB, "StrendaAPI_linear_Renishaw", true },
                                           { STRENDA_API_LINEAR_FUTEK_LIB, "StrendaAPI_linear_futek", true } };
  const std::vector<Member> linearMembers = { { "20encoderPosNormalModeE", "v", "encoderPosNormalMode()" },
                                              { "20encoderPosOffsetModeE", "v", "encoderPosOffsetMode()" },
                                              { "18getEncoderPositionE", "Rf", "getEncoderPosition(float&)" } };
  for (const Library& library : libraries)
  {
    SCOPED_TRACE(library.path);
    // RTLD_NOW resolves every undefined symbol at load, so a library with an unresolved dependency
    // fails here; RTLD_LOCAL keeps each library's symbols from being used to resolve libraries
    // loaded later.
    void* handle = ::dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
    // An ASSERT ends the whole test, so libraries after a failing one are not checked.
    ASSERT_NE(nullptr, handle) << ::dlerror();
    // dlsym on a handle also searches that library's dependencies, so a hit alone does not prove
    // the library defines the symbol; dladdr names the file that holds the address, and equivalent
    // compares files, not path strings.
    const auto definedHere = [&](const std::string& symbol) {
      void* address = ::dlsym(handle, symbol.c_str());
      Dl_info info;
      return address && ::dladdr(address, &info) && info.dli_fname &&
             std::filesystem::equivalent(info.dli_fname, library.path);
    };

    std::vector<Member> own = interfaceMembers();
    if (library.linear)
      own.insert(own.end(), linearMembers.begin(), linearMembers.end());
    const std::string prefix = "strenda_api::" + library.cls + "::";
    // D1 is the complete-object destructor; "Ev" means no parameters.
    const std::string destructor = "_ZN11strenda_api" + std::to_string(library.cls.size()) + library.cls + "D1Ev";
    // For StrendaAPI this must read "strenda_api::StrendaAPI::~StrendaAPI()".
    ASSERT_EQ(prefix + "~" + library.cls + "()", demangled(destructor));
    EXPECT_TRUE(definedHere(destructor)) << "no destructor";
    for (const Member& m : own)
    {
      const std::string symbol = mangled(library.cls, m.symbol, m.parameters);
      ASSERT_EQ(prefix + m.readable, demangled(symbol));
      EXPECT_TRUE(definedHere(symbol)) << "does not define " << prefix << m.readable;
    }
    // Uses dlsym directly, so a definition anywhere reachable through the handle fails the check,
    // not only one in this library.
    for (const Member& m : interfaceMembers())
    {
      const std::string symbol = mangled("StrendaApiBase", m.symbol, m.parameters);
      ASSERT_EQ("strenda_api::StrendaApiBase::" + m.readable, demangled(symbol));
      EXPECT_EQ(nullptr, ::dlsym(handle, symbol.c_str())) << "defines StrendaApiBase::" << m.readable;
    }
    for (const Library& other : libraries)
      if (other.cls != library.cls)
      {
        // Entry 0 of interfaceMembers() is Subscribe, so its parameter codes are reused for each
        // other library's class.
        const std::string symbol = mangled(other.cls, "9SubscribeE", interfaceMembers()[0].parameters);
        EXPECT_EQ(nullptr, ::dlsym(handle, symbol.c_str())) << "defines " << other.cls << "::Subscribe";
      }
  }
}

}  // namespace
