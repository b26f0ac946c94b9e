#ifndef TEST_SUPPORT_STRENDA_DRIVER_NODE_H
#define TEST_SUPPORT_STRENDA_DRIVER_NODE_H

// The shared-memory fields of one Strenda motor driver node, created in a
// test's QLXCore as the driver's schedule would create them, with the
// register words labelled by the register-table module that reads them.
// Only packages that depend on quillex include this header.

#include <quillex/QLXClient.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test_support
{
enum class StrendaNode
{
  Rotary,          // the rotary driver's 14 fields
  LinearEncoder,   // the linear encoder variant's 16 fields
  LinearLoadCell,  // the linear load-cell variant's 16 fields
  Linear           // both linear variants' fields, as the sample schedule has them
};

struct StrendaField
{
  std::string name;  // without the node path's slash
  std::string type;  // the transport's element type
  int size;
  bool isRegister;
  std::string byteOrder = "big";
};

inline std::vector<StrendaField> strendaFields(StrendaNode kind)
{
  std::vector<StrendaField> fields = {
    { "BridgeTemp_C", "uint16", 2, false },   { "CtrlReg1", "uint16", 2, true },
    { "CtrlReg2", "uint16", 2, true },        { "JointAPS_Angle_Rad", "float32", 4, false },
    { "LogicCardTemp_C", "int16", 2, false }, { "MotorTemp_C", "uint16", 2, false },
    { "Proc_HeartBeat", "uint16", 2, false }, { "StatReg1", "uint16", 2, true },
    { "StatReg2", "uint16", 2, true },
  };
  std::vector<std::string> floats;
  if (kind == StrendaNode::Rotary)
    floats = { "JointAPS_Vel_Radps", "JointTorque_Des_Nm", "JointTorque_Meas_Nm", "Position_Des_Rad",
               "Velocity_Des_Radps" };
  else
  {
    floats = { "IncEnc_Pos_m", "JointForce_Des_N", "Linear_Vel_mps", "Position_Des_m", "Velocity_Des_mps" };
    if (kind != StrendaNode::LinearLoadCell)
      floats.push_back("JointForce_Meas_N");
    if (kind != StrendaNode::LinearEncoder)
      floats.push_back("LoadCell_N");
    fields.push_back({ "EncPosOffsetMode", "uint16", 2, false });
  }
  for (const auto& f : floats)
    fields.push_back({ f, "float32", 4, false });
  std::sort(fields.begin(), fields.end(), [](const StrendaField& a, const StrendaField& b) { return a.name < b.name; });
  return fields;
}

struct StrendaNodeOptions
{
  std::string module = "strenda_registers";  // empty: registers carry no attributes
  std::vector<std::string> skip;             // fields not to create
  std::vector<StrendaField> replace;         // fields created with another type, size or byte order
};

// Creates the node's fields (zero; big-endian unless replaced) under node; each register
// word gets the attributes "module" and "type" (its own name).
inline void makeStrendaNode(QLX::QLXClient& client, const std::string& node, StrendaNode kind,
                            const StrendaNodeOptions& options = StrendaNodeOptions())
{
  for (StrendaField field : strendaFields(kind))
  {
    if (std::count(options.skip.begin(), options.skip.end(), field.name))
      continue;
    for (const auto& r : options.replace)
      if (r.name == field.name)
        field = r;
    const std::string name = node + "/" + field.name;
    client.createResource(name, field.type, 0, field.size, field.byteOrder, "");
    if (field.isRegister && !options.module.empty())
    {
      client.setAbstractInfo(name, "module", options.module);
      client.setAbstractInfo(name, "type", field.name);
    }
  }
}

}  // namespace test_support

#endif
