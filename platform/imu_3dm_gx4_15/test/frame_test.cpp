/*
 * Checks the frame encoder and the streaming decoder together. Payloads are built from a single
 * tag value, so the decoder's handler can rebuild the whole expected struct from the first
 * quaternion element and compare it. Streams are assembled from good frames, noise, corrupted
 * frames and hand-built raw frames. Each stream is then fed to a Decoder in pieces of several
 * sizes, and the test checks the sequence of (kind, tag) pairs the handler reports and the
 * decoder's count of skipped bytes.
 */
#include <imu_3dm_gx4_15/frame.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imu_3dm_gx4_15_driver;
using Bytes = std::vector<uint8_t>;

namespace
{
// Every field that is set derives from the tag, and value-initialisation zeroes the rest. For
// example, tag 2 gives a quaternion starting 2, 2.25, an acceleration z of -2 and an angular rate
// y of 4.
frame::Values tagged(float tag)
{
  frame::Values v{};
  v.quaternion[0] = tag;
  v.quaternion[1] = tag + 0.25f;
  v.acceleration[2] = -tag;
  v.angularRate[1] = tag * 2;
  return v;
}

// Copies the encoded frame into a vector so the tests can corrupt, truncate or concatenate it.
Bytes frameBytes(uint8_t kind, float tag)
{
  frame::Frame f = frame::encode(kind, tagged(tag));
  return Bytes(f.begin(), f.end());
}

// A frame of any kind and payload, with a correct checksum.
Bytes rawFrame(uint8_t kind, const Bytes& payload)
{
  Bytes f{ frame::kSync1, frame::kSync2, kind, static_cast<uint8_t>(payload.size()) };
  f.insert(f.end(), payload.begin(), payload.end());
  // The checksum starts at offset 2, so it covers the kind, the length and the payload but not the
  // sync pair.
  uint16_t sum = frame::checksum(f.data() + 2, f.size() - 2);
  // The checksum is appended high byte first.
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Seen
{
  uint8_t kind;
  float tag;
  bool operator==(const Seen& o) const { return kind == o.kind && tag == o.tag; }
};

// Lets gtest print Seen values in failure messages.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
  return os << "{kind " << int(s.kind) << ", tag " << s.tag << "}";
}

// The stream is split into pieces of `chunk` bytes, with a shorter last piece. A 46-byte frame fed
// in pieces of 45 is completed only by the second feed. `chunk` must be non-zero, or the loop
// never advances.
std::vector<Seen> decodeInChunks(const Bytes& stream, size_t chunk, uint64_t* skipped = nullptr)
{
  frame::Decoder decoder;
  std::vector<Seen> seen;
  frame::Decoder::Handler h = [&](uint8_t kind, const frame::Values& v) {
    // Every value must be the one its sender put in.
    frame::Values expected = tagged(v.quaternion[0]);
    // The whole struct is compared byte for byte, so a value placed in the wrong field fails even
    // when the tag matches.
    EXPECT_EQ(0, std::memcmp(&expected, &v, sizeof v)) << "values of the frame tagged " << v.quaternion[0];
    seen.push_back({ kind, v.quaternion[0] });
  };
  for (size_t pos = 0; pos < stream.size(); pos += chunk)
    decoder.feed(stream.data() + pos, std::min(chunk, stream.size() - pos), h);
  if (skipped)
    *skipped = decoder.skippedBytes();
  return seen;
}
}  // namespace

// The documented wire layout, byte for byte.
TEST(Frame, EncodesTheDocumentedLayout)
{
  frame::Values v{ { 1, 0, 0, 0 }, { 0, 0, 1 }, { 0.5f, -2, 0 } };
  frame::Frame f = frame::encode(frame::kImuData, v);
  // Any change to the field order, byte order or checksum of encode breaks this comparison.
  const Bytes expected = { 0xa5, 0x5a, 0x01, 0x28, 0x3f, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x3f, 0x80, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00,
                           0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa8, 0x86 };
  EXPECT_EQ(expected, Bytes(f.begin(), f.end()));
}

TEST(Frame, DecodesStreamsWithNoiseAndBadFrames)
{
  // A value whose encoding starts with the sync pair.
  float syncLike;
  // memcpy puts these bits into a float so the payload itself holds the sync bytes. A decoder that
  // resynchronised inside a valid frame would lose it.
  uint32_t bits = 0xA55A0102u;
  std::memcpy(&syncLike, &bits, 4);

  Bytes good1 = frameBytes(frame::kImuData, 1);
  Bytes good2 = frameBytes(frame::kFilterData, 2);
  Bytes badSum = frameBytes(frame::kImuData, 9);
  // Flips the lowest bit of the checksum's low byte.
  badSum.back() ^= 0x01;
  Bytes badPayload = frameBytes(frame::kFilterData, 9);
  // Byte 10 lies past the 4 header bytes, inside the payload, so the checksum no longer matches.
  badPayload[10] ^= 0x40;

  // Each case runs with pieces of 1, 7 and 45 bytes and with the whole stream, so frame boundaries
  // fall both inside and between feeds. The truncated case expects nothing for the incomplete
  // frame.
  struct Case
  {
    std::string name;
    Bytes stream;
    std::vector<Seen> expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "two frames back to back", cat({ good1, good2 }), { { 1, 1 }, { 2, 2 } } },
    { "noise before a frame", cat({ { 0x00, 0xff, 0xa5, 0x00, 0x5a, 0xa5 }, good1 }), { { 1, 1 } } },
    { "bad checksum dropped", cat({ badSum, good2 }), { { 2, 2 } } },
    { "corrupted payload dropped", cat({ good1, badPayload, good2 }), { { 1, 1 }, { 2, 2 } } },
    { "unknown kind skipped", cat({ rawFrame(0x07, Bytes(8, 0x11)), good1 }), { { 1, 1 } } },
    { "known kind of the wrong size skipped", cat({ rawFrame(frame::kImuData, Bytes(12, 0)), good2 }), { { 2, 2 } } },
    { "impossible length resynchronises", cat({ { 0xa5, 0x5a, 0x01, 0xc8 }, good1 }), { { 1, 1 } } },
    { "false header swallowing the next frame's start",
      cat({ { 0xa5, 0x5a, 0x01, 0x28, 0x00 }, good1, good2 }),
      { { 1, 1 }, { 2, 2 } } },
    { "sync pair inside the payload", cat({ frameBytes(frame::kImuData, syncLike), good2 }),
      { { 1, syncLike }, { 2, 2 } } },
    { "truncated last frame waits", cat({ good1, Bytes(good2.begin(), good2.end() - 3) }), { { 1, 1 } } },
  };
  // clang-format on

  for (const auto& c : cases)
    for (size_t chunk : { size_t(1), size_t(7), size_t(45), c.stream.size() })
      EXPECT_EQ(c.expected, decodeInChunks(c.stream, chunk)) << c.name << ", in pieces of " << chunk;
}

TEST(Frame, CountsSkippedBytes)
{
  // Expected skipped count: 3 noise bytes plus the unknown frame's 10 bytes (4 header, 4 payload,
  // 2 checksum), 13 in all. The good frame adds nothing.
  uint64_t skipped = 0;
  Bytes noise = { 0x01, 0x02, 0x03 };
  Bytes unknown = rawFrame(0x07, Bytes(4, 0));
  decodeInChunks(cat({ noise, frameBytes(frame::kImuData, 1), unknown }), 5, &skipped);
  EXPECT_EQ(noise.size() + unknown.size(), skipped);
}

// Far more data than the decoder's buffer, in one piece.
TEST(Frame, DecodesALongStreamFedAtOnce)
{
  Bytes stream;
  std::vector<Seen> expected;
  for (int i = 0; i < 500; ++i)
  {
    // Frames 0, 3, 6 and so on are filter data; the others are IMU data.
    uint8_t kind = (i % 3 == 0) ? frame::kFilterData : frame::kImuData;
    Bytes f = frameBytes(kind, static_cast<float>(i));
    stream.insert(stream.end(), f.begin(), f.end());
    // A zero byte after frames 0, 50, …, 450 puts 10 noise bytes between frames.
    if (i % 50 == 0)
      stream.push_back(0x00);
    expected.push_back({ kind, static_cast<float>(i) });
  }
  EXPECT_EQ(expected, decodeInChunks(stream, stream.size()));
}
