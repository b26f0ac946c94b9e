#ifndef MOTOR_DRIVER_STRENDA_REGISTER_TABLE_H
#define MOTOR_DRIVER_STRENDA_REGISTER_TABLE_H

// The Strenda driver's register words: every field by name, lowest bit and
// width, and the word helpers that the exported accessors are made of.
//
// A register word is 16 bits, big-endian in the resource's bytes; bit 0 is the
// least significant bit of the second byte. Getters read the read view only,
// setters and clear the write view only. Control registers carry a fixed
// 4-bit certificate in bits 12-15 of every word written to them; status
// registers are written as they are.

#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>

#include <cstdint>

// Field lists: F(register, field, lowest bit, width), in the order the
// field-name lists return them.
#define STRENDA_STATREG1_FIELDS(F, R) \
  F(R, MotorEnable, 0, 1)             \
  F(R, BrakeRelease, 1, 1)            \
  F(R, ProcReset, 2, 1)               \
  F(R, CourseMode, 3, 1)              \
  F(R, BridgeEnable, 4, 1)            \
  F(R, ClearEncoder, 5, 1)            \
  F(R, MotComSource, 6, 1)            \
  F(R, CommutationSel, 7, 2)          \
  F(R, EstopOK, 9, 1)                 \
  F(R, EstopReset, 10, 1)             \
  F(R, CurrentLimit, 11, 1)           \
  F(R, MotorPowerDetected, 13, 1)     \
  F(R, DriveModFault, 14, 1)          \
  F(R, ProcAlive, 15, 1)

#define STRENDA_STATREG2_FIELDS(F, R) \
  F(R, OverTempFault, 0, 1)           \
  F(R, SpringDefFault, 1, 1)          \
  F(R, ApsFault, 2, 1)                \
  F(R, LimitFault, 3, 1)              \
  F(R, TorqueLimitFault, 4, 1)        \
  F(R, EncDriftFault, 5, 1)           \
  F(R, JerkFault, 6, 1)               \
  F(R, JointFault, 7, 1)              \
  F(R, ChecksumFault, 8, 1)           \
  F(R, CommFault, 9, 1)               \
  F(R, VelocityFault, 10, 1)          \
  F(R, BootloaderMode, 11, 1)         \
  F(R, Aps1TolFault, 12, 1)           \
  F(R, Aps2TolFault, 13, 1)           \
  F(R, RotorInitDone, 14, 1)          \
  F(R, CalibrationMode, 15, 1)

// StatReg3 and CtrlReg3 share their fields.
#define STRENDA_REG3_FIELDS(F, R) \
  F(R, InitAPS2toAPS1, 0, 1)      \
  F(R, EnableBiasCompAPS1, 1, 1)  \
  F(R, EnableBiasCompAPS2, 2, 1)  \
  F(R, BlendAngleSensors, 3, 1)   \
  F(R, EnableFFPosCom, 5, 1)      \
  F(R, UseErrorDot, 6, 1)         \
  F(R, UseJointPos, 7, 1)

// Mode is a second name for bits 0-7.
#define STRENDA_CTRLREG1_FIELDS(F, R) \
  F(R, Mode, 0, 8)                    \
  F(R, MotorEnable, 0, 1)             \
  F(R, BrakeRelease, 1, 1)            \
  F(R, ProcReset, 2, 1)               \
  F(R, CourseMode, 3, 1)              \
  F(R, BridgeEnable, 4, 1)            \
  F(R, ClearEncoder, 5, 1)            \
  F(R, MotComSource, 6, 1)            \
  F(R, CommutationSel, 7, 2)          \
  F(R, EstopReset, 10, 1)

#define STRENDA_CTRLREG2_FIELDS(F, R) \
  F(R, DisableFaults, 0, 1)           \
  F(R, ControlMode, 1, 3)             \
  F(R, SlidingDB, 5, 1)               \
  F(R, ClearFault, 6, 1)              \
  F(R, CalibrationMode, 7, 1)         \
  F(R, StreamMode, 8, 1)              \
  F(R, StreamModeReset, 9, 1)         \
  F(R, BootloaderMode, 10, 1)

#define STRENDA_FABRICCTRLREG_FIELDS(F, R) \
  F(R, FaultedBit, 0, 1)                   \
  F(R, EnableCoarse, 1, 2)                 \
  F(R, SetBrake, 4, 1)

#define STRENDA_BRAKEPWM_FIELDS(F, R) F(R, DutyCycle, 0, 8)

// Registers: X(register, its field list, certificate pattern).
#define STRENDA_REGISTERS(X)                                                        \
  X(StatReg1, STRENDA_STATREG1_FIELDS, strenda_registers::kStatus)                  \
  X(StatReg2, STRENDA_STATREG2_FIELDS, strenda_registers::kStatus)                  \
  X(StatReg3, STRENDA_REG3_FIELDS, strenda_registers::kStatus)                      \
  X(CtrlReg1, STRENDA_CTRLREG1_FIELDS, strenda_registers::kFirstPattern)            \
  X(CtrlReg2, STRENDA_CTRLREG2_FIELDS, strenda_registers::kSecondPattern)           \
  X(CtrlReg3, STRENDA_REG3_FIELDS, strenda_registers::kFirstPattern)                \
  X(fabricCtrlReg, STRENDA_FABRICCTRLREG_FIELDS, strenda_registers::kSecondPattern) \
  X(BrakePWM, STRENDA_BRAKEPWM_FIELDS, strenda_registers::kThirdPattern)

namespace strenda_registers
{
// Certificates of the control registers (bits 12-15); kStatus marks a status
// register, whose words are written unchanged.
constexpr int kStatus = -1;
constexpr int kFirstPattern = 0xA;
constexpr int kSecondPattern = 0x5;
constexpr int kThirdPattern = 0xC;

// MotCom word: magnitude in bits 0-7, sign in bit 8, this marker in 9-11.
constexpr std::uint16_t kMotComMarker = 0x5;

namespace big_endian = robot_variable_qlx::big_endian;

template <int Pattern>
constexpr std::uint16_t certify(std::uint16_t word)
{
  if constexpr (Pattern == kStatus)
    return word;
  else
    return static_cast<std::uint16_t>((word & 0x0FFF) | (Pattern << 12));
}

template <unsigned Low, unsigned Width>
constexpr unsigned int fieldMask()
{
  static_assert(Width >= 1 && Low + Width <= 16, "a field lies inside the 16-bit word");
  return ((1u << Width) - 1u) << Low;
}

template <unsigned Low, unsigned Width>
unsigned int getField(QLX::Resource* r)
{
  return (big_endian::load<std::uint16_t>(r->getPtr(QLX::Resource::READ)) & fieldMask<Low, Width>()) >> Low;
}

// Read-modify-write of the write view. The value is cut to the field's
// width, so that it cannot reach a neighbouring field.
template <unsigned Low, unsigned Width, int Pattern>
void setField(QLX::Resource* r, unsigned int value)
{
  constexpr unsigned int mask = fieldMask<Low, Width>();
  const unsigned int word = big_endian::load<std::uint16_t>(r->getPtr(QLX::Resource::WRITE));
  const auto changed = static_cast<std::uint16_t>((word & ~mask) | ((value << Low) & mask));
  big_endian::store<std::uint16_t>(r->getPtr(QLX::Resource::WRITE), certify<Pattern>(changed));
}

template <int Pattern>
void clearWord(QLX::Resource* r)
{
  big_endian::store<std::uint16_t>(r->getPtr(QLX::Resource::WRITE), certify<Pattern>(0));
}

}  // namespace strenda_registers

#endif
