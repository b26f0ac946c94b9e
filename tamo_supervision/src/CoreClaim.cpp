#include <tamo_supervision/CoreClaim.h>

#include <tamo_supervision/ProgramStop.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace tamo_supervision
{
namespace
{
const char* const kType = "uint32";
constexpr int kRecordBytes = 128;
// Names the layout: a record of another layout is refused, not misread.
const char* const kDescription =
    "exclusive claim, a lease: holder token and renewal count, holder details, renewal time, pid, start time, "
    "boot id, PID and time namespaces, program and host";

// The record in the resource's bytes. The words are read and written
// atomically; the details (from renewedAt on) are written by a new holder
// between setting details to 0 and to its token, and a reader takes them
// only when details holds the same token before and after its copy.
struct Record
{
  std::uint64_t owner;          // (token << kCountBits) | renewal count; 0: free
  std::uint64_t details;        // the token whose details are complete; 0: none
  std::uint64_t renewedAt;      // CLOCK_MONOTONIC at the last renewal, ns
  std::uint64_t startTime;      // the holder's start, clock ticks since boot
  std::uint64_t pidNamespace;   // inode of its PID namespace; 0: unknown
  std::uint64_t timeNamespace;  // inode of its time namespace; 0: none
  std::uint32_t pid;            // in its PID namespace
  std::uint32_t reserved;
  unsigned char boot[16];  // boot id; zeros: unknown
  char program[24];
  char host[32];
};
static_assert(sizeof(Record) == kRecordBytes, "the claim record fills its resource");

constexpr int kCountBits = 24;
constexpr std::uint64_t kCountMask = (std::uint64_t{ 1 } << kCountBits) - 1;
constexpr int kTokenBits = 64 - kCountBits;

// How often a claimant looks at a lease it watches.
constexpr std::chrono::milliseconds kWatchPoll{ 20 };

std::uint64_t tokenOf(std::uint64_t word) { return word >> kCountBits; }

std::uint64_t renewed(std::uint64_t word) { return (word & ~kCountMask) | ((word + 1) & kCountMask); }

std::uint64_t load(const std::uint64_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

void store(std::uint64_t* word, std::uint64_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }

bool swap(std::uint64_t* word, std::uint64_t expected, std::uint64_t desired)
{
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

std::uint64_t monotonicNanoseconds()
{
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t newToken()
{
  std::random_device random;
  std::uint64_t token = 0;
  while (token == 0)
    token = ((std::uint64_t{ random() } << 32) | random()) >> kCountBits;
  static_assert(kTokenBits == 40, "a token fills the word above the count");
  return token;
}

struct ProcessStat
{
  bool found = false;
  char state = '?';
  std::uint64_t startTime = 0;
};

// State and start time (clock ticks since boot) from /proc/<process>/stat.
ProcessStat readStat(const std::string& process)
{
  ProcessStat stat;
  std::ifstream in("/proc/" + process + "/stat");
  std::string text;
  if (!in || !std::getline(in, text))
    return stat;
  // "pid (comm) state ppid ...": comm may hold anything, up to the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return stat;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int index = 3; fields >> field; ++index)
  {
    if (index == 3)
      stat.state = field.empty() ? '?' : field[0];
    else if (index == 22)
    {
      stat.startTime = std::strtoull(field.c_str(), nullptr, 10);
      stat.found = true;
      break;
    }
  }
  return stat;
}

std::string readLink(const std::string& path)
{
  char target[256] = {};
  const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The inode of "/proc/self/ns/<kind>" ("pid:[4026531836]"); 0 when unknown.
std::uint64_t namespaceInode(const std::string& kind)
{
  const std::string link = readLink("/proc/self/ns/" + kind);
  const auto open = link.find('[');
  return open == std::string::npos ? 0 : std::strtoull(link.c_str() + open + 1, nullptr, 10);
}

// This boot's id from its text form; zeros when unreadable.
void readBootId(unsigned char (&boot)[16])
{
  std::memset(boot, 0, sizeof(boot));
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string text;
  if (!in || !std::getline(in, text))
    return;
  unsigned char parsed[16] = {};
  int digits = 0;
  for (char c : text)
  {
    if (c == '-')
      continue;
    const char* hex = "0123456789abcdef";
    const char* at = std::strchr(hex, c);
    if (c == '\0' || !at || digits >= 32)
      return;
    parsed[digits / 2] = static_cast<unsigned char>(parsed[digits / 2] << 4 | (at - hex));
    ++digits;
  }
  if (digits == 32)
    std::memcpy(boot, parsed, sizeof(boot));
}

bool known(const unsigned char (&boot)[16])
{
  return std::any_of(std::begin(boot), std::end(boot), [](unsigned char b) { return b != 0; });
}

void copyName(char* field, std::size_t size, const std::string& name)
{
  std::memset(field, 0, size);
  std::memcpy(field, name.data(), std::min(name.size(), size - 1));
}

std::string hostName()
{
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0)
    return "?";
  return name;
}

// A name field's printable text.
std::string text(const char* field, std::size_t size)
{
  std::string out;
  for (std::size_t i = 0; i < size && field[i] != '\0'; ++i)
    out += (field[i] >= 0x20 && field[i] < 0x7f) ? field[i] : '?';
  return out;
}

// This process's details, as a holder writes them.
Record ownDetails()
{
  Record self{};
  const ProcessStat stat = readStat("self");
  if (!stat.found)
    throw QLX::QLXException("cannot read this process's start time from /proc/self/stat");
  self.pid = static_cast<std::uint32_t>(::getpid());
  self.startTime = stat.startTime;
  // Pids are this namespace's only where /proc is this namespace's.
  if (readLink("/proc/self") == std::to_string(::getpid()))
    self.pidNamespace = namespaceInode("pid");
  self.timeNamespace = namespaceInode("time");
  readBootId(self.boot);
  copyName(self.program, sizeof(self.program), program_invocation_short_name);
  copyName(self.host, sizeof(self.host), hostName());
  return self;
}

bool sameBoot(const Record& a, const Record& b)
{
  return known(a.boot) && std::memcmp(a.boot, b.boot, sizeof(a.boot)) == 0;
}

// Where a pid of the holder names the same process for this one.
bool samePlace(const Record& holder, const Record& self)
{
  return sameBoot(holder, self) && self.pidNamespace != 0 && holder.pidNamespace == self.pidNamespace;
}

// Where the holder's CLOCK_MONOTONIC is this process's.
bool sameClock(const Record& holder, const Record& self)
{
  return sameBoot(holder, self) && holder.timeNamespace == self.timeNamespace;
}

// The record as words: every word of the details is read and written
// atomically, so that a reader that sees a word of a new holder's details
// also sees the details word no longer naming the old holder.
constexpr std::size_t kWords = kRecordBytes / sizeof(std::uint64_t);
constexpr std::size_t kFirstDetail = offsetof(Record, renewedAt) / sizeof(std::uint64_t);
static_assert(offsetof(Record, renewedAt) % sizeof(std::uint64_t) == 0, "the details start on a word");

// The details of the holder of the token, when complete.
bool readDetails(const Record& record, std::uint64_t token, Record& out)
{
  if (load(&record.details) != token)
    return false;
  const auto* words = reinterpret_cast<const std::uint64_t*>(&record);
  std::uint64_t copy[kWords] = {};
  for (std::size_t i = kFirstDetail; i < kWords; ++i)
    copy[i] = load(&words[i]);
  std::memcpy(&out, copy, sizeof(out));
  // Details written over meanwhile by a new holder are not this one's.
  return __atomic_load_n(&record.details, __ATOMIC_RELAXED) == token;
}

void writeDetails(Record& record, std::uint64_t token, const Record& self)
{
  Record details = self;
  details.renewedAt = monotonicNanoseconds();
  std::uint64_t copy[kWords];
  std::memcpy(copy, &details, sizeof(copy));
  auto* words = reinterpret_cast<std::uint64_t*>(&record);
  __atomic_store_n(&record.details, 0, __ATOMIC_RELAXED);
  for (std::size_t i = kFirstDetail; i < kWords; ++i)
    store(&words[i], copy[i]);
  store(&record.details, token);
}

// Whether the process that the details name still runs, for a claimant in
// its place: the pid exists, is no zombie, and started when they say.
bool holderRuns(const Record& holder)
{
  const auto pid = static_cast<pid_t>(holder.pid);
  if (pid <= 0)
    return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  const ProcessStat stat = readStat(std::to_string(pid));
  if (!stat.found)
    // Alive, but /proc hides it (another user's process under hidepid): it
    // cannot be told apart from the holder, so it counts as the holder.
    return ::kill(pid, 0) == 0 || errno == EPERM;
  return stat.state != 'Z' && stat.state != 'X' && stat.startTime == holder.startTime;
}

// "loop_exec (pid 1234 on host robot)", as far as the record tells.
std::string describeHolder(const Record& record, std::uint64_t word, const Record& self)
{
  Record holder;
  if (!readDetails(record, tokenOf(word), holder))
    return "a process whose details are not written yet";
  if (samePlace(holder, self) && holder.pid == self.pid && holder.startTime == self.startTime)
    return "this process";
  const std::string where = samePlace(holder, self) ? "" :
                            sameBoot(holder, self)  ? " in another PID namespace" :
                                                      " on another machine or boot";
  return text(holder.program, sizeof(holder.program)) + " (pid " + std::to_string(holder.pid) + where + " on host " +
         text(holder.host, sizeof(holder.host)) + ")";
}

enum class Verdict
{
  Held,
  Left,     // the holder ended, or its lease ran out
  Changed,  // the record changed hands meanwhile: judge again
};

// Whether the holder of word still holds the claim, judged as the class
// comment says.
Verdict judge(const Record& record, std::uint64_t word, const Record& self, const std::string& name)
{
  Record holder;
  const bool complete = readDetails(record, tokenOf(word), holder);
  if (complete && samePlace(holder, self))
    return holderRuns(holder) ? Verdict::Held : Verdict::Left;

  using std::chrono::nanoseconds;
  nanoseconds watch = CoreClaim::kLeaseBound;
  if (complete && sameClock(holder, self))
  {
    // Left once kLeaseBound has passed since the last renewal.
    const auto since = static_cast<std::int64_t>(monotonicNanoseconds() - load(&record.renewedAt));
    watch = std::clamp(nanoseconds(CoreClaim::kLeaseBound) - nanoseconds(since), nanoseconds(0),
                       nanoseconds(CoreClaim::kLeaseBound));
  }
  const auto deadline = std::chrono::steady_clock::now() + watch;
  for (;;)
  {
    const std::uint64_t now = load(&record.owner);
    if (now != word)
      return tokenOf(now) == tokenOf(word) ? Verdict::Held : Verdict::Changed;
    if (std::chrono::steady_clock::now() >= deadline)
      return Verdict::Left;
    if (ProgramStop::requested())
      throw std::runtime_error("a stop was requested while " + name + " waited for its holder's lease");
    std::this_thread::sleep_for(kWatchPoll);
  }
}

// The claim record of name, as info describes it, which must be one of this
// layout.
QLX::Resource recordResource(const QLX::QLXClient& client, const std::string& name, const QLX::ResourceInfo& info)
{
  if (info.type != kType || info.size != kRecordBytes || info.description != kDescription)
    throw QLX::QLXException("the resource " + name + " of the QLXCore at " + client.uri() +
                            " is no claim record of this layout (" + text(info.type.c_str(), info.type.size()) + ", " +
                            std::to_string(info.size) + " bytes, \"" +
                            text(info.description.c_str(), info.description.size()) + "\")");
  return QLX::Resource(info);
}

QLX::Resource attach(const QLX::QLXClient& client, const std::string& name)
{
  try
  {
    return client.createResource(name, kType, 0, kRecordBytes, "little", kDescription);
  }
  catch (const QLX::QLXException&)
  {
    // Made by another claimant, or refused: the record must be one.
  }
  return recordResource(client, name, client.getResourceInfo(name));
}

Record* recordOf(const QLX::Resource& resource) { return static_cast<Record*>(resource.getPtr(QLX::Resource::WRITE)); }
}  // namespace

std::string CoreClaim::resourceName(const std::string& role) { return kPrefix + role; }

bool CoreClaim::held(const QLX::QLXClient& client, const std::string& role)
{
  const std::string name = resourceName(role);
  QLX::ResourceInfo info;
  try
  {
    info = client.getResourceInfo(name);
  }
  catch (const QLX::QLXException&)
  {
    return false;  // no such resource: never claimed on this core
  }
  const QLX::Resource resource = recordResource(client, name, info);
  const Record* record = recordOf(resource);
  const std::uint64_t word = load(&record->owner);
  if (word == 0)
    return false;
  Record holder;
  const Record self = ownDetails();
  if (readDetails(*record, tokenOf(word), holder) && samePlace(holder, self))
    return holderRuns(holder);
  return true;
}

CoreClaim::CoreClaim(const QLX::QLXClient& client, const std::string& role)
  : resource_(attach(client, resourceName(role))),
    name_("the " + role + " claim " + resourceName(role) + " of the QLXCore at " + client.uri()),
    token_(newToken())
{
  Record* record = recordOf(resource_);
  const Record self = ownDetails();
  for (;;)
  {
    const std::uint64_t word = load(&record->owner);
    if (word != 0)
    {
      const Verdict verdict = judge(*record, word, self, name_);
      if (verdict == Verdict::Changed)
        continue;
      if (verdict == Verdict::Held)
        throw CoreClaimHeld(name_ + " is held by " + describeHolder(*record, load(&record->owner), self));
    }
    // Free, or left: taken unless another came first.
    if (swap(&record->owner, word, token_ << kCountBits))
      break;
  }
  writeDetails(*record, token_, self);
  renewer_ = std::thread([this] { renew(); });
}

CoreClaim::~CoreClaim()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  renewer_.join();
  Record* record = recordOf(resource_);
  // Only this process's own claim: one taken over stays.
  const std::uint64_t word = load(&record->owner);
  if (tokenOf(word) == token_)
    swap(&record->owner, word, 0);
}

void CoreClaim::renew()
{
  Record* record = recordOf(resource_);
  std::unique_lock<std::mutex> lock(mutex_);
  // condition_variable::wait_for measures on the steady clock.
  while (!wake_.wait_for(lock, kRenewPeriod, [this] { return quit_; }))
  {
    const std::uint64_t word = load(&record->owner);
    // The stamp first: a claimant that sees the count change sees it too.
    if (tokenOf(word) == token_)
      store(&record->renewedAt, monotonicNanoseconds());
    if (tokenOf(word) != token_ || !swap(&record->owner, word, renewed(word)))
    {
      lost_.store(true, std::memory_order_release);
      return;
    }
  }
}

}  // namespace tamo_supervision
