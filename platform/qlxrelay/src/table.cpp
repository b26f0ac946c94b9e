#include <qlxrelay/relay.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qlxrelay
{
namespace
{
// A name from the network as it may go into a log line: at most 80 bytes,
// every byte outside printable ASCII as \xNN.
std::string printable(const std::string& text)
{
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < 80; ++i)
  {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\')
      out += static_cast<char>(c);
    else
    {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  if (text.size() > 80)
    out += "...";
  return out;
}
}  // namespace

// ---------------------------------------------------------------- ResourceTable

ResourceTable::ResourceTable(const std::vector<QLX::ResourceInfo>& infos, const std::map<std::string, void*>& mapped)
{
  slots_.reserve(infos.size());
  for (const auto& info : infos)
  {
    auto it = mapped.find(info.objectName);
    if (it == mapped.end())
      throw RelayError("resource '" + info.name + "' is not mapped");
    slots_.push_back(Slot{ info.name, static_cast<unsigned char*>(it->second), static_cast<std::size_t>(info.size) });
  }
  std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].name == slots_[i - 1].name)
      throw RelayError("resource '" + slots_[i].name + "' is listed twice");
}

std::size_t ResourceTable::find(const std::string& name, std::size_t hint) const
{
  if (hint < slots_.size() && slots_[hint].name == name)
    return hint;
  auto it = std::lower_bound(slots_.begin(), slots_.end(), name,
                             [](const Slot& slot, const std::string& n) { return slot.name < n; });
  if (it == slots_.end() || it->name != name)
    return slots_.size();
  return static_cast<std::size_t>(it - slots_.begin());
}

// ---------------------------------------------------------------- Publication

Publication::Publication(ResourceTable table, QlxRelayMsgs::QlxRelayMsg& msg) : table_(std::move(table))
{
  msg.clear_shm_files();
  for (std::size_t i = 0; i < table_.size(); ++i)
  {
    auto* entry = msg.add_shm_files();
    entry->set_name(table_[i].name);
    entry->mutable_data()->resize(table_[i].size);
  }
}

void Publication::fill(QlxRelayMsgs::QlxRelayMsg& msg, std::string& payload) const
{
  for (std::size_t i = 0; i < table_.size(); ++i)
  {
    const auto& slot = table_[i];
    msg.mutable_shm_files(static_cast<int>(i))->mutable_data()->assign(reinterpret_cast<const char*>(slot.address),
                                                                         slot.size);
  }
  msg.SerializeToString(&payload);
}

// ---------------------------------------------------------------- Application

const char* verdictText(Verdict verdict)
{
  switch (verdict)
  {
    case Verdict::Applied:
      return "applied";
    case Verdict::BadFraming:
      return "not a topic frame and a payload frame";
    case Verdict::WrongTopic:
      return "wrong topic";
    case Verdict::TooLarge:
      return "payload too large";
    case Verdict::Unparsable:
      return "payload is not a relay message";
    case Verdict::UnknownResource:
      return "unknown resource";
    case Verdict::Duplicate:
      return "resource named twice";
    case Verdict::WrongSize:
      return "wrong number of bytes";
  }
  return "unknown verdict";
}

Application::Application(ResourceTable table, std::string topic) : table_(std::move(table)), topic_(std::move(topic))
{
  // The largest message a publisher of the same resources sends.
  QlxRelayMsgs::QlxRelayMsg full;
  Publication everything(table_, full);
  payloadLimit_ = std::min<std::size_t>(full.ByteSizeLong(), INT_MAX);
  slotOfEntry_.resize(table_.size());
  seen_.assign(table_.size(), 0);
}

Outcome Application::apply(const void* topic, std::size_t topicSize, const void* payload, std::size_t payloadSize,
                           QlxRelayMsgs::QlxRelayMsg& scratch)
{
  if (topicSize != topic_.size() || (topicSize > 0 && std::memcmp(topic, topic_.data(), topicSize) != 0))
    return { Verdict::WrongTopic, "topic frame '" + printable(std::string(static_cast<const char*>(topic), topicSize)) +
                                      "' is not '" + printable(topic_) + "'" };
  if (payloadSize > payloadLimit_)
    return { Verdict::TooLarge, "payload of " + std::to_string(payloadSize) + " bytes, a message of every mirrored "
                                "resource has " + std::to_string(payloadLimit_) };
  if (!scratch.ParseFromArray(payload, static_cast<int>(payloadSize)))
    return { Verdict::Unparsable, "payload of " + std::to_string(payloadSize) + " bytes" };

  // Check every entry before any byte is written.
  if (++generation_ == 0)
  {
    std::fill(seen_.begin(), seen_.end(), 0);
    generation_ = 1;
  }
  const int entries = scratch.shm_files_size();
  std::size_t hint = 0;
  for (int i = 0; i < entries; ++i)
  {
    const auto& entry = scratch.shm_files(i);
    const std::size_t k = table_.find(entry.name(), hint);
    if (k == table_.size())
      return { Verdict::UnknownResource, "entry " + std::to_string(i) + " names '" + printable(entry.name()) +
                                             "', which is not mirrored" };
    if (seen_[k] == generation_)
      return { Verdict::Duplicate, "entry " + std::to_string(i) + " names '" + printable(entry.name()) + "' again" };
    seen_[k] = generation_;
    if (entry.data().size() != table_[k].size)
      return { Verdict::WrongSize, "entry " + std::to_string(i) + " carries " + std::to_string(entry.data().size()) +
                                       " bytes for '" + printable(entry.name()) + "', which holds " +
                                       std::to_string(table_[k].size) };
    // Every entry so far named a distinct mirrored resource, so i < size().
    slotOfEntry_[static_cast<std::size_t>(i)] = k;
    hint = k + 1;
  }
  for (int i = 0; i < entries; ++i)
  {
    const auto& slot = table_[slotOfEntry_[static_cast<std::size_t>(i)]];
    std::memcpy(slot.address, scratch.shm_files(i).data().data(), slot.size);
  }
  return {};
}

// ---------------------------------------------------------------- DropReport

bool DropReport::note(Clock::time_point now, std::uint64_t& count)
{
  ++total_;
  ++sinceWarning_;
  if (warned_ && now - lastWarning_ < interval_)
    return false;
  warned_ = true;
  lastWarning_ = now;
  count = sinceWarning_;
  sinceWarning_ = 0;
  return true;
}

}  // namespace qlxrelay
