#include <tamo_transmissions/AnklePushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
AnklePushrodTransmission::AnklePushrodTransmission() : AnklePushrodTransmission(true, true) {}

AnklePushrodTransmission::AnklePushrodTransmission(const bool& useFutek, const bool& useJacobian)
  : roleToActuatorIndex{ { "left", 0 }, { "right", 1 } }
  , roleToJointIndex{ { "pitch", 0 }, { "roll", 1 } }
  , useJacobian(useJacobian)
  , useFutek(useFutek)
{
  setGeometry();
}

AnklePushrodTransmission::AnklePushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex,
                                                   bool useFutek)
  : roleToActuatorIndex(std::move(roleToActuatorIndex))
  , roleToJointIndex(std::move(roleToJointIndex))
  , useJacobian(true)
  , useFutek(useFutek)
{
  setGeometry();
}

AnklePushrodTransmission::~AnklePushrodTransmission() = default;

void AnklePushrodTransmission::setGeometry()
{
  rodLength = 0.104965;
  rodAxisCosLeft = 1.0;
  rodAxisSinLeft = 0.0;
  rodAxisCosRight = 1.0;
  rodAxisSinRight = 0.0;
  jointAxisOffset = Eigen::Vector3d(0.0, 0.0, 0.0);
  distalPointLeft = Eigen::Vector3d(-0.0362189, 0.0413004, 0.0176054);
  distalPointRight = Eigen::Vector3d(-0.0362189, -0.0413004, 0.0176054);
  rodBaseLeft = Eigen::Vector3d(-0.0292628, 0.0412737, 0.12234);
  rodBaseRight = Eigen::Vector3d(-0.0292628, -0.0412737, 0.12234);
}

// The foot turns by roll about x, is shifted by the axis offset, then turns by
// pitch about y.
inline pushrod::RodPose AnklePushrodTransmission::rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  const Eigen::Vector3d w = jointAxisOffset + Eigen::Vector3d(a.x(), t.c2 * a.y() - t.s2 * a.z(),
                                                              t.s2 * a.y() + t.c2 * a.z());
  // d(Rx(q2) a)/dq2, turned by pitch.
  const Eigen::Vector3d v(0.0, -t.s2 * a.y() - t.c2 * a.z(), t.c2 * a.y() - t.s2 * a.z());
  pushrod::RodPose r;
  r.p = Eigen::Vector3d(t.c1 * w.x() + t.s1 * w.z(), w.y(), -t.s1 * w.x() + t.c1 * w.z());
  r.dp1 = Eigen::Vector3d(r.p.z(), 0.0, -r.p.x());
  r.dp2 = Eigen::Vector3d(t.c1 * v.x() + t.s1 * v.z(), v.y(), -t.s1 * v.x() + t.c1 * v.z());
  return r;
}

void AnklePushrodTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointEffort(act_data, jnt_data);
}

void AnklePushrodTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointVelocity(act_data, jnt_data);
}

void AnklePushrodTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointPosition(act_data, jnt_data);
}

void AnklePushrodTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorEffort(jnt_data, act_data);
}

void AnklePushrodTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorVelocity(jnt_data, act_data);
}

void AnklePushrodTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorPosition(jnt_data, act_data);
}

template class PushrodKinematics<AnklePushrodTransmission>;

}  // namespace robot_transmission_interface
