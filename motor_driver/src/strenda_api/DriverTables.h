#ifndef MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H
#define MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H

// The resource tables of the three driver classes, and the definitions that
// make a class forward its members to its StrendaDriver.

#include <strenda_api/detail/StrendaDriver.h>

#include <quillex/QLXClient.h>

#include <string>

namespace strenda_api
{
namespace detail
{
const DriverTable& rotaryTable();
// The linear drivers differ only in where the measured effort comes from:
// "JointForce_Meas_N" (encoder variant) or "LoadCell_N" (load-cell variant).
const DriverTable& linearEncoderTable();
const DriverTable& linearLoadCellTable();
}  // namespace detail
}  // namespace strenda_api

#define STRENDA_API_FORWARD_COMMAND(CLASS, NAME, CALL)                                                               \
  void CLASS::NAME()                                                                                                 \
  {                                                                                                                  \
    driver_.CALL;                                                                                                    \
  }
#define STRENDA_API_FORWARD_ACCESS(CLASS, NAME, TYPE, CALL)                                                          \
  void CLASS::NAME(TYPE& value)                                                                                      \
  {                                                                                                                  \
    driver_.CALL;                                                                                                    \
  }

// Everything STRENDA_API_DRIVER_MEMBERS declares, over the given table.
#define STRENDA_API_DEFINE_DRIVER_MEMBERS(CLASS, TABLE)                                                              \
  CLASS::CLASS() : driver_(TABLE)                                                                                    \
  {                                                                                                                  \
  }                                                                                                                  \
  CLASS::CLASS(const std::string& node, QLX::QLXClient* client) : driver_(TABLE)                                     \
  {                                                                                                                  \
    Subscribe(node, client);                                                                                         \
  }                                                                                                                  \
  CLASS::~CLASS()                                                                                                    \
  {                                                                                                                  \
  }                                                                                                                  \
  void CLASS::Subscribe(const std::string& node, QLX::QLXClient* client)                                            \
  {                                                                                                                  \
    driver_.subscribe(node, client);                                                                                 \
  }                                                                                                                  \
  std::string CLASS::getNodePath() const                                                                             \
  {                                                                                                                  \
    return driver_.nodePath();                                                                                       \
  }                                                                                                                  \
  STRENDA_API_OPERATIONS(STRENDA_API_FORWARD_COMMAND, STRENDA_API_FORWARD_ACCESS, CLASS)

// The linear classes' own members.
#define STRENDA_API_DEFINE_LINEAR_MEMBERS(CLASS)                                                                     \
  void CLASS::encoderPosNormalMode()                                                                                 \
  {                                                                                                                  \
    driver_.writeModeWord(Role::EncoderOffsetMode, 0);                                                               \
  }                                                                                                                  \
  void CLASS::encoderPosOffsetMode()                                                                                 \
  {                                                                                                                  \
    driver_.writeModeWord(Role::EncoderOffsetMode, 1);                                                               \
  }                                                                                                                  \
  void CLASS::getEncoderPosition(float& value)                                                                       \
  {                                                                                                                  \
    driver_.readValue(Role::EncoderPosition, value);                                                                 \
  }

#endif
