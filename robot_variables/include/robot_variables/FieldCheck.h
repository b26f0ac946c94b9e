#ifndef ROBOT_VARIABLES_FIELD_CHECK_H
#define ROBOT_VARIABLES_FIELD_CHECK_H

#include <quillex/QLXClient.h>

#include <string>

namespace robot_variable_qlx
{
/** \brief Why an existing resource does not store its values big-endian, as
 * every reader and writer of this system does; empty when it does. */
inline std::string byteOrderMismatch(const QLX::ResourceInfo& info)
{
  if (info.byteOrder == "big")
    return "";
  return "is declared with byte order '" + info.byteOrder + "', not big";
}

/** \brief Why an existing resource cannot be bound as one big-endian value of
 * the element type `type` (`size` bytes) at its start; empty when it can. The
 * text follows the resource's name in a message. */
inline std::string fieldMismatch(const QLX::ResourceInfo& info, const std::string& type, int size)
{
  if (info.type != type || info.size != size)
    return "holds " + info.type + " of " + std::to_string(info.size) + " bytes, not " + type + " of " +
           std::to_string(size) + " bytes";
  return byteOrderMismatch(info);
}

}  // namespace robot_variable_qlx

#endif
