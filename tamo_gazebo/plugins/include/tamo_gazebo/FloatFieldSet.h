#ifndef TAMO_GAZEBO_FLOAT_FIELD_SET_H
#define TAMO_GAZEBO_FLOAT_FIELD_SET_H

#include <quillex/QLXClient.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace tamo_gazebo
{
namespace detail
{
// One field of a sensor node: the short name used in messages and the
// resource name's suffix after the node path (with its leading "/").
struct FieldName
{
  const char* shortName;
  const char* suffix;
};

// The node path, the client and the N float32 field handles a simulated
// sensor writer stores into. Copies share the client and the handles.
// Unbound (no node path, no client, no handles) until a Subscribe succeeds.
template <std::size_t N>
class FloatFieldSet
{
public:
  using Names = std::array<FieldName, N>;

  // Attaches every field node + suffix, in table order, with a client of its
  // own on uri. A field that is missing, or that is not a big-endian float32
  // of 4 bytes, is recorded as "exception subscribing to <short name>
  // : <reason>"; after all fields were tried the records go to stderr, one
  // line each, and QLX::QLXException "missing subscriber data for node:<node>"
  // is thrown. Any failure (also a transport error, which passes unchanged)
  // leaves the set unbound.
  void subscribe(const std::string& node, const std::string& uri, const Names& names);

  // Stores value big-endian into field i. Throws QLX::QLXException naming
  // owner when the set is unbound.
  void store(std::size_t i, float value, const char* owner) const;

  const std::string& nodePath() const { return node_; }
  bool bound() const { return client_ != nullptr; }

private:
  void unbind();

  std::string node_;
  std::shared_ptr<QLX::QLXClient> client_;
  std::array<std::shared_ptr<QLX::Resource>, N> fields_;
};

extern template class FloatFieldSet<6>;
extern template class FloatFieldSet<10>;

}  // namespace detail
}  // namespace tamo_gazebo

#endif
