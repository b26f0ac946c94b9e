/*
 * Implements the cycle side: the name-ordered table of mapped resources, the FNV-1a layout digest,
 * the publisher's filling of messages, the subscriber's checking and applying, and the rate limit
 * for drop warnings. Publication and Application share one layout convention: the digest of every
 * slot's name and size in name order. So packed messages from a publisher whose resources match
 * this side's can be applied before any named message arrives. Application::apply sends a parsed
 * message either to applyNamed or to applyPacked. applyNamed checks every entry before writing and
 * may learn the sender's layout. applyPacked picks the learnt or own layout by digest and copies
 * its segments.
 */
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
    // The backslash is escaped too, so an escape in the output is never ambiguous: "a\b" prints as
    // a\x5cb, and a newline as \x0a.
    if (c >= 0x20 && c < 0x7f && c != '\\')
      out += static_cast<char>(c);
    else
    {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  // A 100-byte name prints its first 80 bytes (longer once escaped) followed by "...".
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
  // Sorting gives name order whatever the listing order, and it puts duplicate names side by side
  // for the check below.
  std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].name == slots_[i - 1].name)
      throw RelayError("resource '" + slots_[i].name + "' is listed twice");
}

std::size_t ResourceTable::find(const std::string& name, std::size_t hint) const
{
  // This is the fast path when entries arrive in name order: after a match at slot 3 the caller
  // passes 4. Otherwise a binary search runs.
  if (hint < slots_.size() && slots_[hint].name == name)
    return hint;
  auto it = std::lower_bound(slots_.begin(), slots_.end(), name,
                             [](const Slot& slot, const std::string& n) { return slot.name < n; });
  // lower_bound yields the first slot whose name is not less than the wanted one. An absent name
  // returns size().
  if (it == slots_.end() || it->name != name)
    return slots_.size();
  return static_cast<std::size_t>(it - slots_.begin());
}

// ---------------------------------------------------------------- LayoutDigest

void LayoutDigest::add(const std::string& name, std::size_t size)
{
  // Each FNV-1a step xors the byte in and multiplies by the 64-bit prime, wrapping modulo 2^64.
  auto mix = [this](unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 1099511628211ull;
  };
  for (char c : name)
    mix(static_cast<unsigned char>(c));
  // The zero byte ends the name, so that a name's last bytes cannot run into the size bytes.
  mix(0);
  // Only the low four bytes of the size count, low first: a size of 0x0102 mixes 02 01 00 00.
  for (int i = 0; i < 4; ++i)
    mix(static_cast<unsigned char>((size >> (8 * i)) & 0xff));
}

// ---------------------------------------------------------------- Publication

Publication::Publication(ResourceTable table, QlxRelayMsgs::QlxRelayMsg& named) : table_(std::move(table))
{
  LayoutDigest digest;
  std::size_t bytes = 0;
  // named is rebuilt with one entry per slot and its data pre-sized, so fill only overwrites bytes
  // in place.
  named.clear_shm_files();
  for (std::size_t i = 0; i < table_.size(); ++i)
  {
    auto* entry = named.add_shm_files();
    entry->set_name(table_[i].name);
    entry->mutable_data()->resize(table_[i].size);
    digest.add(table_[i].name, table_[i].size);
    bytes += table_[i].size;
  }
  layout_ = digest.value();
  named.set_layout(layout_);
  // The named form carries no packed data, since apply refuses a message that has both.
  named.clear_data();
  packed_.set_layout(layout_);
  packed_.mutable_data()->resize(bytes);
}

void Publication::fill(QlxRelayMsgs::QlxRelayMsg& named, std::string& payload)
{
  // The counter is read before it increments, so calls 0, 500, 1000 and so on send the named form,
  // the first call among them.
  const bool sendNames = cycle_++ % kNamedEvery == 0;
  if (sendNames)
  {
    for (std::size_t i = 0; i < table_.size(); ++i)
    {
      const auto& slot = table_[i];
      named.mutable_shm_files(static_cast<int>(i))
          ->mutable_data()
          ->assign(reinterpret_cast<const char*>(slot.address), slot.size);
    }
    named.SerializeToString(&payload);
    return;
  }
  // The packed buffer is filled in slot order, the order the layout digest describes.
  char* out = &(*packed_.mutable_data())[0];
  for (std::size_t i = 0; i < table_.size(); ++i)
  {
    copyBytes(out, table_[i].address, table_[i].size);
    out += table_[i].size;
  }
  packed_.SerializeToString(&payload);
}

// ---------------------------------------------------------------- Application

const char* verdictText(Verdict verdict)
{
  switch (verdict)
  {
    case Verdict::Applied: return "applied";
    case Verdict::BadFraming: return "not a topic frame and a payload frame";
    case Verdict::WrongTopic: return "wrong topic";
    case Verdict::TooLarge: return "payload too large";
    case Verdict::Unparsable: return "payload is not a relay message";
    case Verdict::Unnamed: return "entry without a name";
    case Verdict::Duplicate: return "resource named twice";
    case Verdict::WrongSize: return "wrong number of bytes";
    case Verdict::UnknownLayout: return "unknown layout";
  }
  // Only reached for a value outside the enumerators.
  return "unknown verdict";
}

Application::Application(ResourceTable table, std::string topic) : table_(std::move(table)), topic_(std::move(topic))
{
  // A named message of every mirrored resource, twice over, and room for
  // resources that are not mirrored.
  QlxRelayMsgs::QlxRelayMsg everything;
  Publication publication(table_, everything);
  // A named message of 1000 bytes gives 2000 + 1048576 = 1050576. The clamp keeps the limit within
  // the int that ParseFromArray takes.
  payloadLimit_ = std::min<std::size_t>(2 * everything.ByteSizeLong() + kUnmirroredAllowance, INT_MAX);
  // This equals the layout field a publisher with the same names and sizes sends, so its packed
  // messages match own_.
  own_.digest = publication.layout();
  for (std::size_t i = 0; i < table_.size(); ++i)
  {
    own_.segments.push_back({ i, table_[i].size });
    own_.bytes += table_[i].size;
  }
  // The reserves let applying avoid allocation in the usual case. There is one duplicate stamp per
  // slot.
  seen_.segments.reserve(table_.size());
  entrySegments_.reserve(table_.size());
  stamps_.assign(table_.size(), 0);
}

Outcome Application::apply(const void* topic, std::size_t topicSize, const void* payload, std::size_t payloadSize,
                           QlxRelayMsgs::QlxRelayMsg& scratch)
{
  if (topicSize != topic_.size() || (topicSize > 0 && std::memcmp(topic, topic_.data(), topicSize) != 0))
    return { Verdict::WrongTopic, "topic frame '" + printable(std::string(static_cast<const char*>(topic), topicSize)) +
                                      "' is not '" + printable(topic_) + "'" };
  // Checking the size before parsing also keeps the int cast below in range.
  if (payloadSize > payloadLimit_)
    return { Verdict::TooLarge, "payload of " + std::to_string(payloadSize) + " bytes, more than the " +
                                    std::to_string(payloadLimit_) + " this side accepts" };
  if (!scratch.ParseFromArray(payload, static_cast<int>(payloadSize)))
    return { Verdict::Unparsable, "payload of " + std::to_string(payloadSize) + " bytes" };
  if (scratch.shm_files_size() > 0 && !scratch.data().empty())
    return { Verdict::Unparsable, "named entries and packed bytes in one message" };
  return scratch.shm_files_size() > 0 ? applyNamed(scratch) : applyPacked(scratch);
}

Outcome Application::applyNamed(const QlxRelayMsgs::QlxRelayMsg& msg)
{
  // Check every entry before any byte is written.
  if (++generation_ == 0)
  {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    generation_ = 1;
  }
  const int entries = msg.shm_files_size();
  const std::size_t skipped = table_.size();
  std::size_t hint = 0;
  LayoutDigest digest;
  entrySegments_.clear();
  unmirrored_.clear();
  for (int i = 0; i < entries; ++i)
  {
    const auto& entry = msg.shm_files(i);
    if (entry.name().empty())
      return { Verdict::Unnamed, "entry " + std::to_string(i) + " has no name" };
    const std::size_t k = table_.find(entry.name(), hint);
    if (k == skipped)
    {
      // An unmirrored entry becomes a skipped segment of its actual length, and its name pointer
      // (into msg) is kept for the duplicate check.
      unmirrored_.push_back(&entry.name());
      entrySegments_.push_back({ skipped, entry.data().size() });
    }
    else
    {
      // A stamp equal to the current generation means this slot matched earlier in the same
      // message.
      if (stamps_[k] == generation_)
        return { Verdict::Duplicate, "entry " + std::to_string(i) + " names '" + printable(entry.name()) + "' again" };
      stamps_[k] = generation_;
      if (entry.data().size() != table_[k].size)
        return { Verdict::WrongSize, "entry " + std::to_string(i) + " carries " + std::to_string(entry.data().size()) +
                                         " bytes for '" + printable(entry.name()) + "', which holds " +
                                         std::to_string(table_[k].size) };
      entrySegments_.push_back({ k, table_[k].size });
      hint = k + 1;
    }
    // The digest covers every entry, mirrored or not, with its byte count as received and in
    // message order.
    digest.add(entry.name(), entry.data().size());
  }
  if (!unmirrored_.empty())
  {
    // Unmirrored names have no slot stamps, so duplicates among them are found by sorting and
    // comparing neighbours.
    std::sort(unmirrored_.begin(), unmirrored_.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    for (std::size_t i = 1; i < unmirrored_.size(); ++i)
      if (*unmirrored_[i] == *unmirrored_[i - 1])
        return { Verdict::Duplicate, "'" + printable(*unmirrored_[i]) + "' is named twice" };
  }

  // Bytes are written only here, after every entry has passed.
  for (int i = 0; i < entries; ++i)
  {
    const Segment& segment = entrySegments_[static_cast<std::size_t>(i)];
    if (segment.slot != skipped)
      std::memcpy(table_[segment.slot].address, msg.shm_files(i).data().data(), segment.bytes);
  }
  namedIgnored_.clear();
  for (int i = 0; i < entries; ++i)
    if (entrySegments_[static_cast<std::size_t>(i)].slot == skipped)
      namedIgnored_.push_back(msg.shm_files(i).name());
  lastIgnored_ = namedIgnored_.empty() ? IgnoredIn::Nothing : IgnoredIn::NamedMessage;
  // Packed messages of this layout may follow.
  if (msg.layout() == digest.value() && digest.value() != seen_.digest)
  {
    seen_.digest = digest.value();
    seen_.segments = entrySegments_;
    seen_.ignored = namedIgnored_;
    seen_.bytes = 0;
    for (const Segment& segment : seen_.segments)
      seen_.bytes += segment.bytes;
  }
  Outcome out;
  out.ignored = namedIgnored_.size();
  return out;
}

Outcome Application::applyPacked(const QlxRelayMsgs::QlxRelayMsg& msg)
{
  const Layout* layout = nullptr;
  // The learnt layout wins over this side's own. Empty segments mean nothing has been learnt yet,
  // because applyNamed always has at least one entry.
  if (msg.layout() == seen_.digest && !seen_.segments.empty())
    layout = &seen_;
  else if (msg.layout() == own_.digest)
    layout = &own_;
  if (!layout)
    return { Verdict::UnknownLayout,
             "packed bytes of layout " + std::to_string(msg.layout()) + ", which no named message has shown" };
  // An exact length makes the segments cover the data precisely, so the copy loop stays within it.
  if (msg.data().size() != layout->bytes)
    return { Verdict::WrongSize, "packed message carries " + std::to_string(msg.data().size()) +
                                     " bytes, its layout holds " + std::to_string(layout->bytes) };
  const char* in = msg.data().data();
  const std::size_t skipped = table_.size();
  for (const Segment& segment : layout->segments)
  {
    if (segment.slot != skipped)
      copyBytes(table_[segment.slot].address, in, segment.bytes);
    in += segment.bytes;
  }
  lastIgnored_ = layout->ignored.empty() ? IgnoredIn::Nothing : IgnoredIn::SeenLayout;
  Outcome out;
  out.ignored = layout->ignored.size();
  return out;
}

std::string Application::ignoredSummary() const
{
  static const std::vector<std::string> none;
  const std::vector<std::string>& names = lastIgnored_ == IgnoredIn::NamedMessage ? namedIgnored_ :
                                          lastIgnored_ == IgnoredIn::SeenLayout   ? seen_.ignored :
                                                                                    none;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 10; ++i)
    out += (i ? ", '" : "'") + printable(names[i]) + "'";
  if (names.size() > 10)
    out += " and " + std::to_string(names.size() - 10) + " more";
  return out;
}

// ---------------------------------------------------------------- DropReport

bool DropReport::note(Clock::time_point now, std::uint64_t& count)
{
  ++total_;
  ++sinceWarning_;
  // The first refusal always warns, later ones only once the interval has passed. With 1 s,
  // refusals at 0, 0.3, 0.6 and 1.1 s warn at 0 (count 1) and 1.1 (count 3).
  if (warned_ && now - lastWarning_ < interval_)
    return false;
  warned_ = true;
  lastWarning_ = now;
  count = sinceWarning_;
  sinceWarning_ = 0;
  return true;
}

}  // namespace qlxrelay
