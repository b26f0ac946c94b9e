#include <tamo_transmissions/WristPushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
WristPushrodTransmission::WristPushrodTransmission() : WristPushrodTransmission(RobotSide::RIGHT) {}

WristPushrodTransmission::WristPushrodTransmission(RobotSide::Side side)
  : side(side)
  , roleToActuatorIndex{ { "bottom", 0 }, { "top", 1 } }
  , roleToJointIndex{ { "roll", 0 }, { "pitch", 1 } }
  , useJacobian(true)
{
  setGeometry();
}

WristPushrodTransmission::WristPushrodTransmission(RobotSide::Side side,
                                                   std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex)
  : side(side)
  , roleToActuatorIndex(std::move(roleToActuatorIndex))
  , roleToJointIndex(std::move(roleToJointIndex))
  , useJacobian(true)
{
  setGeometry();
}

WristPushrodTransmission::~WristPushrodTransmission() = default;

void WristPushrodTransmission::setGeometry()
{
  rodLength = 0.0381364;
  rodAxisCosLeft = 1.0;
  rodAxisSinLeft = 0.0;
  rodAxisCosRight = 1.0;
  rodAxisSinRight = 0.0;
  jointAxisOffset = Eigen::Vector3d(0.0, 0.0, 0.0);
  distalPointLeft = Eigen::Vector3d(-0.0282575, -0.0000254, -0.0254);
  distalPointRight = Eigen::Vector3d(-0.0282575, -0.0000254, 0.0254);
  rodBaseLeft = Eigen::Vector3d(-0.0263549, 0.0366928, -0.015455);
  rodBaseRight = Eigen::Vector3d(-0.0263549, 0.0366926, 0.015455);
}

// The hand turns by pitch about z, is shifted by the axis offset, then turns
// by roll about x.
inline pushrod::RodPose WristPushrodTransmission::rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  const Eigen::Vector3d w = jointAxisOffset + Eigen::Vector3d(t.c2 * a.x() - t.s2 * a.y(),
                                                              t.s2 * a.x() + t.c2 * a.y(), a.z());
  // d(Rz(q2) a)/dq2, turned by roll.
  const Eigen::Vector3d v(-t.s2 * a.x() - t.c2 * a.y(), t.c2 * a.x() - t.s2 * a.y(), 0.0);
  pushrod::RodPose r;
  r.p = Eigen::Vector3d(w.x(), t.c1 * w.y() - t.s1 * w.z(), t.s1 * w.y() + t.c1 * w.z());
  r.dp1 = Eigen::Vector3d(0.0, -r.p.z(), r.p.y());
  r.dp2 = Eigen::Vector3d(v.x(), t.c1 * v.y() - t.s1 * v.z(), t.s1 * v.y() + t.c1 * v.z());
  return r;
}

void WristPushrodTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointEffort(act_data, jnt_data);
}

void WristPushrodTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointVelocity(act_data, jnt_data);
}

void WristPushrodTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointPosition(act_data, jnt_data);
}

void WristPushrodTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorEffort(jnt_data, act_data);
}

void WristPushrodTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorVelocity(jnt_data, act_data);
}

void WristPushrodTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorPosition(jnt_data, act_data);
}

template class PushrodKinematics<WristPushrodTransmission>;

}  // namespace robot_transmission_interface
