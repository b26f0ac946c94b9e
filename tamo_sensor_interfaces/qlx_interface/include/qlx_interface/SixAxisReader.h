#ifndef QLX_INTERFACE_SIX_AXIS_READER_H
#define QLX_INTERFACE_SIX_AXIS_READER_H

#include <quillex/QLXClient.h>

#include <memory>
#include <string>

namespace qlx_interface
{
// The element type a reader's six fields hold.
template <typename T>
struct SixAxisElement;
template <>
struct SixAxisElement<short>
{
  static constexpr const char* type = "int16";
};
template <>
struct SixAxisElement<float>
{
  static constexpr const char* type = "float32";
};

// Reads the six channels of a gauge node ("/Six_Axis_01" .. "/Six_Axis_06"
// under the node path) as big-endian values of T. Attaches to existing
// fields only.
template <typename T>
class SixAxisReader
{
public:
  SixAxisReader() = default;
  // Subscribes at once; its exception leaves the constructor.
  SixAxisReader(const std::string& node, QLX::QLXClient* client) { Subscribe(node, client); }

  // Attaches the six fields, each of which must be one T. Throws
  // QLX::QLXException "missing subscriber data for node:<node>" after trying
  // all six when any is missing or of another type or size (each such field
  // is reported on stderr first).
  void Subscribe(const std::string& node, QLX::QLXClient* client);

  // The channel's current value. Valid only after a Subscribe that returned.
  void getSixAxis01(T& value) { read(0, value); }
  void getSixAxis02(T& value) { read(1, value); }
  void getSixAxis03(T& value) { read(2, value); }
  void getSixAxis04(T& value) { read(3, value); }
  void getSixAxis05(T& value) { read(4, value); }
  void getSixAxis06(T& value) { read(5, value); }

  std::string getNodePath() const { return nodePath; }

private:
  void read(int channel, T& value);

  std::string nodePath;
  QLX::QLXClient* client = nullptr;
  std::shared_ptr<QLX::Resource> channels[6];
};

}  // namespace qlx_interface

#endif
