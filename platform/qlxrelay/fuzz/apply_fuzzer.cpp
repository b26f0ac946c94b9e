// libFuzzer target over the subscriber's handling of a received message: the
// first input byte gives the topic frame's length, the next bytes are the
// topic frame, the rest is the payload frame. Whatever arrives, memory holds
// either what it held or exactly the mirrored entries of a sound message
// (entries of resources that are not mirrored are skipped).
#include <qlxrelay/relay.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Fixture
{
  std::vector<QLX::ResourceInfo> infos;
  std::map<std::string, void*> mapped;
  qlxrelay::Application application;
  QlxRelayMsgs::QlxRelayMsg scratch;
  std::vector<std::pair<unsigned char*, std::size_t>> memory;
};

// Real shared-memory objects, mapped and unlinked at once so that nothing is
// left behind however the run ends.
Fixture* makeFixture()
{
  auto* f = new Fixture;
  const std::pair<const char*, int> resources[] = {
    { "/arm/angle", 8 }, { "/arm/mode", 2 }, { "/arm/gains", 12 }, { "/leg/knee", 4 }, { "/leg/knee/limits", 16 },
  };
  int i = 0;
  for (const auto& r : resources)
  {
    QLX::ResourceInfo info;
    info.name = r.first;
    info.size = r.second;
    info.objectSize = r.second;
    info.objectName = "/qlxrelay-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(i++);
    int fd = ::shm_open(info.objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, info.size) != 0)
      std::abort();
    void* address = ::mmap(nullptr, info.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ::shm_unlink(info.objectName.c_str());
    if (address == MAP_FAILED)
      std::abort();
    std::memset(address, 0xa5, info.size);
    f->mapped[info.objectName] = address;
    f->memory.emplace_back(static_cast<unsigned char*>(address), info.size);
    f->infos.push_back(info);
  }
  f->application = qlxrelay::Application(qlxrelay::ResourceTable(f->infos, f->mapped), "QLXR");
  return f;
}

std::string contents(const Fixture& f)
{
  std::string out;
  for (const auto& m : f.memory)
    out.append(reinterpret_cast<const char*>(m.first), m.second);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static Fixture* f = makeFixture();
  if (size == 0)
    return 0;
  const std::size_t topicSize = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::uint8_t* topic = data + 1;
  const std::uint8_t* payload = topic + topicSize;
  const std::size_t payloadSize = size - 1 - topicSize;

  const std::string before = contents(*f);
  const qlxrelay::Outcome outcome = f->application.apply(topic, topicSize, payload, payloadSize, f->scratch);
  if (outcome.verdict != qlxrelay::Verdict::Applied)
  {
    if (contents(*f) != before)
    {
      std::fprintf(stderr, "memory changed by a refused message (%s: %s)\n", qlxrelay::verdictText(outcome.verdict),
                   outcome.detail.c_str());
      std::abort();
    }
    return 0;
  }
  // Applied: each resource in the message holds its bytes, the others are unchanged.
  std::string expected = before;
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < f->infos.size(); ++k)
    {
      if (f->infos[k].name == name)
      {
        if (bytes.size() != f->memory[k].second)
          std::abort();
        expected.replace(at, bytes.size(), bytes);
        return;
      }
      at += f->memory[k].second;
    }
    // Not mirrored: skipped.
  };
  const auto& msg = f->scratch;
  // The layout a packed message may use: the mirror's own (name order) or
  // that of the last named message applied whose digest it carried.
  static std::vector<std::pair<std::string, std::size_t>> seen;
  static std::uint64_t seenDigest = 0;
  if (msg.shm_files_size() > 0)
  {
    qlxrelay::LayoutDigest digest;
    std::vector<std::pair<std::string, std::size_t>> order;
    for (const auto& entry : msg.shm_files())
    {
      put(entry.name(), entry.data());
      digest.add(entry.name(), entry.data().size());
      order.emplace_back(entry.name(), entry.data().size());
    }
    if (digest.value() == msg.layout())
    {
      seen = order;
      seenDigest = digest.value();
    }
  }
  else
  {
    std::vector<std::pair<std::string, std::size_t>> own;
    qlxrelay::LayoutDigest ownDigest;
    std::vector<std::size_t> byName(f->infos.size());
    for (std::size_t k = 0; k < byName.size(); ++k)
      byName[k] = k;
    std::sort(byName.begin(), byName.end(),
              [&](std::size_t a, std::size_t b) { return f->infos[a].name < f->infos[b].name; });
    for (std::size_t k : byName)
    {
      own.emplace_back(f->infos[k].name, f->memory[k].second);
      ownDigest.add(f->infos[k].name, f->memory[k].second);
    }
    const auto* layout = !seen.empty() && msg.layout() == seenDigest ? &seen :
                         msg.layout() == ownDigest.value()           ? &own :
                                                                       nullptr;
    if (!layout)
      std::abort();  // applied packed bytes of an unknown layout
    std::size_t at = 0;
    for (const auto& r : *layout)
    {
      if (at + r.second > msg.data().size())
        std::abort();
      put(r.first, msg.data().substr(at, r.second));
      at += r.second;
    }
    if (at != msg.data().size())
      std::abort();
  }
  if (contents(*f) != expected)
  {
    std::fprintf(stderr, "an applied message left memory other than it says\n");
    std::abort();
  }
  return 0;
}
