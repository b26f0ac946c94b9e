#include <tamo_supervision/CoreClaim.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tamo_supervision
{
namespace
{
const char* const kType = "uint32";
constexpr int kRecordBytes = 128;

// The record in the resource's bytes.
struct Record
{
  std::uint64_t owner;    // (start time << kPidBits) | pid; 0: free
  std::uint64_t details;  // the owner word whose names follow, once written
  char program[48];
  char host[64];
};
static_assert(sizeof(Record) == kRecordBytes, "the claim record fills its resource");

// Linux pids are below 2^22; start times in clock ticks since boot fill the
// remaining 42 bits for centuries.
constexpr int kPidBits = 22;
constexpr std::uint64_t kPidMask = (std::uint64_t{ 1 } << kPidBits) - 1;

struct ProcessStat
{
  bool found = false;
  char state = '?';
  std::uint64_t startTime = 0;
};

// State and start time (clock ticks since boot) from /proc/<pid>/stat.
ProcessStat readStat(long pid)
{
  ProcessStat stat;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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

std::uint64_t ownWord()
{
  const long pid = ::getpid();
  const ProcessStat stat = readStat(pid);
  if (!stat.found)
    throw QLX::QLXException("cannot read this process's start time from /proc/" + std::to_string(pid) + "/stat");
  return (stat.startTime << kPidBits) | static_cast<std::uint64_t>(pid);
}

// Whether the process that the word names still runs: the pid exists, is no
// zombie, and started when the word says.
bool holderRuns(std::uint64_t word)
{
  const auto pid = static_cast<pid_t>(word & kPidMask);
  if (pid <= 0)
    return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  const ProcessStat stat = readStat(pid);
  if (!stat.found)
    // Alive, but /proc hides it (another user's process under hidepid): it
    // cannot be told apart from the holder, so it counts as the holder.
    return ::kill(pid, 0) == 0 || errno == EPERM;
  return stat.state != 'Z' && stat.state != 'X' && stat.startTime == (word >> kPidBits);
}

std::uint64_t load(const std::uint64_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool swap(std::uint64_t* word, std::uint64_t expected, std::uint64_t desired)
{
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// A name field's printable text.
std::string text(const char* field, std::size_t size)
{
  std::string out;
  for (std::size_t i = 0; i < size && field[i] != '\0'; ++i)
    out += (field[i] >= 0x20 && field[i] < 0x7f) ? field[i] : '?';
  return out;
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

// "loop_exec (pid 1234 on host robot)", as far as the record tells.
std::string describeHolder(const Record& record, std::uint64_t word)
{
  const std::string pid = std::to_string(word & kPidMask);
  if (load(&record.details) != word)
    return "process " + pid;
  Record copy;
  std::memcpy(&copy, &record, sizeof(copy));
  // Names written over meanwhile by a new holder are not the old one's.
  if (load(&record.details) != word)
    return "process " + pid;
  return text(copy.program, sizeof(copy.program)) + " (pid " + pid + " on host " + text(copy.host, sizeof(copy.host)) +
         ")";
}

QLX::Resource attach(const QLX::QLXClient& client, const std::string& name)
{
  try
  {
    return client.createResource(name, kType, 0, kRecordBytes, "little",
                                 "exclusive claim: holder pid and start time, program and host");
  }
  catch (const QLX::QLXException&)
  {
    // Made by another claimant, or refused: the record must be one.
  }
  const QLX::ResourceInfo info = client.getResourceInfo(name);
  if (info.type != kType || info.size != kRecordBytes)
    throw QLX::QLXException("the resource " + name + " of the QLXCore at " + client.uri() + " is no claim record (" +
                            info.type + ", " + std::to_string(info.size) + " bytes, not uint32, 128 bytes)");
  return QLX::Resource(info);
}
}  // namespace

std::string CoreClaim::resourceName(const std::string& role) { return kPrefix + role; }

CoreClaim::CoreClaim(const QLX::QLXClient& client, const std::string& role)
  : resource_(attach(client, resourceName(role)))
{
  auto* record = static_cast<Record*>(resource_.getPtr(QLX::Resource::WRITE));
  const std::uint64_t self = ownWord();
  for (;;)
  {
    const std::uint64_t holder = load(&record->owner);
    if (holder != 0 && (holder == self || holderRuns(holder)))
      throw CoreClaimHeld("the " + role + " claim " + resourceName(role) + " of the QLXCore at " + client.uri() +
                          " is held by " + (holder == self ? "this process" : describeHolder(*record, holder)));
    // Free, or left by a process that ended: taken unless another came first.
    if (swap(&record->owner, holder, self))
      break;
  }
  owner_ = self;
  copyName(record->program, sizeof(record->program), program_invocation_short_name);
  copyName(record->host, sizeof(record->host), hostName());
  __atomic_store_n(&record->details, self, __ATOMIC_RELEASE);
}

CoreClaim::~CoreClaim()
{
  auto* record = static_cast<Record*>(resource_.getPtr(QLX::Resource::WRITE));
  // Only this process's own claim: a record overwritten by hand stays.
  swap(&record->owner, owner_, 0);
}

}  // namespace tamo_supervision
