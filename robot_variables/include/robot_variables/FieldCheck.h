#ifndef ROBOT_VARIABLES_FIELD_CHECK_H
#define ROBOT_VARIABLES_FIELD_CHECK_H

// Attaching a shared-memory field: the attach half of the field helper
// (BigEndian.h is the load and store half). A field is outside input: its
// element type, size and byte order come from whoever created it, and every
// reader and writer of this system checks them here before it touches the
// bytes.

#include <quillex/QLXClient.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

namespace robot_variable_qlx
{
/** \brief One declaration a field may have: the transport's element type name
 * and the size in bytes. */
struct ElementType
{
  std::string type;
  int size;
};

/** \brief The element type that holds one value of T ("float64" of 8 bytes for
 * double, "float32", "int32", "uint32", "int16", "uint16"). */
template <typename T>
ElementType elementType()
{
  constexpr int size = static_cast<int>(sizeof(T));
  static_assert(std::is_floating_point<T>::value ? (size == 4 || size == 8) : (size == 2 || size == 4),
                "no element type holds this value");
  if constexpr (std::is_floating_point<T>::value)
    return { size == 8 ? "float64" : "float32", size };
  else if constexpr (std::is_signed<T>::value)
    return { size == 4 ? "int32" : "int16", size };
  else
    return { size == 4 ? "uint32" : "uint16", size };
}

/** \brief The declarations a field may have (always big-endian), and how a
 * message names them. */
struct FieldShape
{
  std::vector<ElementType> accepted;
  std::string wanted;  // follows "not " in a message: "float32 of 4 bytes"

  bool fits(const QLX::ResourceInfo& info) const
  {
    for (const ElementType& e : accepted)
      if (info.type == e.type && info.size == e.size)
        return true;
    return false;
  }
};

/** \brief How a message names a resource's declaration: "float64 of 8 bytes". */
inline std::string declaration(const QLX::ResourceInfo& info)
{
  return info.type + " of " + std::to_string(info.size) + " bytes";
}

/** \brief Exactly one element type. */
inline FieldShape elementShape(const std::string& type, int size)
{
  return { { { type, size } }, type + " of " + std::to_string(size) + " bytes" };
}

/** \brief One value of T (float32 of 4 bytes for float, ...). */
template <typename T>
const FieldShape& shapeOf()
{
  static const FieldShape shape = [] {
    const ElementType e = elementType<T>();
    return elementShape(e.type, e.size);
  }();
  return shape;
}

/** \brief A 16- or 32-bit integer word, written in its own width (a mode word). */
inline const FieldShape& integerWord()
{
  static const FieldShape shape = { { { "int16", 2 }, { "uint16", 2 }, { "int32", 4 }, { "uint32", 4 } },
                                    "an integer of 2 or 4 bytes" };
  return shape;
}

/** \brief Why an existing resource does not store its values big-endian, as
 * every reader and writer of this system does; empty when it does. */
inline std::string byteOrderMismatch(const QLX::ResourceInfo& info)
{
  if (info.byteOrder == "big")
    return "";
  return "is declared with byte order '" + info.byteOrder + "', not big";
}

/** \brief Why an existing resource cannot be used as a field of the given
 * shape at its start: another declaration, another byte order, or fewer bytes
 * behind it than declared; empty when it can. The text follows the
 * resource's name in a message. */
inline std::string fieldMismatch(const QLX::ResourceInfo& info, const FieldShape& shape)
{
  if (!shape.fits(info))
    return "holds " + declaration(info) + ", not " + shape.wanted;
  const std::string byteOrder = byteOrderMismatch(info);
  if (!byteOrder.empty())
    return byteOrder;
  if (info.objectSize < info.size)
    return "is declared " + declaration(info) + " but only " + std::to_string(info.objectSize) + " bytes lie behind it";
  return "";
}

/** \brief fieldMismatch for one big-endian value of the element type `type`
 * (`size` bytes). */
inline std::string fieldMismatch(const QLX::ResourceInfo& info, const std::string& type, int size)
{
  return fieldMismatch(info, elementShape(type, size));
}

/**
 * \brief Attaches the existing resource `name` as a field of the given shape.
 * \throws QLX::QLXException "resource <name> <fieldMismatch>" when it does
 * not fit; the transport's own exceptions (no such resource, no core) pass
 * unchanged.
 */
inline QLX::Resource attachField(const QLX::QLXClient& client, const std::string& name, const FieldShape& shape)
{
  const QLX::ResourceInfo info = client.getResourceInfo(name);
  const std::string mismatch = fieldMismatch(info, shape);
  if (!mismatch.empty())
    throw QLX::QLXException("resource " + name + " " + mismatch);
  return QLX::Resource(info);
}

/**
 * \brief Subscribes a node's fields the way every driver-style reader and
 * writer does: runs attach(i) for each i below count, in order; each one that
 * throws QLX::QLXException is reported, after all were tried, on stderr as
 * "exception subscribing to <name(i)> : <what>" (one line each), and then
 * QLX::QLXException "missing subscriber data for node:<node>" is thrown.
 * Any other exception leaves at once, unprinted.
 */
template <typename Name, typename Attach>
void attachAll(const std::string& node, std::size_t count, Name name, Attach attach)
{
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < count; ++i)
  {
    try
    {
      attach(i);
    }
    catch (const QLX::QLXException& e)
    {
      failures.push_back("exception subscribing to " + std::string(name(i)) + " : " + e.what());
    }
  }
  if (failures.empty())
    return;
  for (const std::string& line : failures)
    std::cerr << line << std::endl;
  throw QLX::QLXException("missing subscriber data for node:" + node);
}

}  // namespace robot_variable_qlx

#endif
