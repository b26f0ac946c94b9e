#include <tamo_transmissions/TorsoPushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
TorsoPushrodTransmission::TorsoPushrodTransmission()
  : roleToActuatorIndex{ { "left", 0 }, { "right", 1 } }
  , roleToJointIndex{ { "roll", 0 }, { "pitch", 1 } }
  , useJacobian(true)
  , useFutek(true)
{
  setGeometry();
}

TorsoPushrodTransmission::TorsoPushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex,
                                                   bool useFutek)
  : roleToActuatorIndex(std::move(roleToActuatorIndex))
  , roleToJointIndex(std::move(roleToJointIndex))
  , useJacobian(true)
  , useFutek(useFutek)
{
  setGeometry();
}

TorsoPushrodTransmission::~TorsoPushrodTransmission() = default;

void TorsoPushrodTransmission::setGeometry()
{
  rodLength = 0.131;
  rodAxisCosLeft = 0.9135450592349325;
  rodAxisSinLeft = 0.40673753791289496;
  rodAxisCosRight = 0.9135450592349325;
  rodAxisSinRight = 0.40673753791289496;
  jointAxisOffset = Eigen::Vector3d(0.0, 0.0, -0.02032);
  distalPointLeft = Eigen::Vector3d(-0.0762013, 0.0508029, 0.0);
  distalPointRight = Eigen::Vector3d(-0.0762013, -0.0508029, 0.0);
  rodBaseLeft = Eigen::Vector3d(-0.00598423, 0.0698512, 0.0886197);
  rodTiltLeft = 0.41888;
  rodTiltRight = 0.41888;
  rodBaseRight = Eigen::Vector3d(-0.00598423, -0.0698512, 0.0886197);
}

inline Eigen::Vector3d TorsoPushrodTransmission::rodAxis(int rod) const
{
  return rod == 0 ? Eigen::Vector3d(-rodAxisSinLeft, 0.0, -rodAxisCosLeft) :
                    Eigen::Vector3d(-rodAxisSinRight, 0.0, -rodAxisCosRight);
}

// The driven link turns by the negated pitch about y, is shifted by the axis
// offset, then turns by the negated roll about x.
inline pushrod::RodPose TorsoPushrodTransmission::rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  const Eigen::Vector3d w = jointAxisOffset + Eigen::Vector3d(t.c2 * a.x() - t.s2 * a.z(), a.y(),
                                                              t.s2 * a.x() + t.c2 * a.z());
  // d(Ry(-q2) a)/dq2, turned by the negated roll.
  const Eigen::Vector3d v(-t.s2 * a.x() - t.c2 * a.z(), 0.0, t.c2 * a.x() - t.s2 * a.z());
  pushrod::RodPose r;
  r.p = Eigen::Vector3d(w.x(), t.c1 * w.y() + t.s1 * w.z(), -t.s1 * w.y() + t.c1 * w.z());
  r.dp1 = Eigen::Vector3d(0.0, r.p.z(), -r.p.y());
  r.dp2 = Eigen::Vector3d(v.x(), t.c1 * v.y() + t.s1 * v.z(), -t.s1 * v.y() + t.c1 * v.z());
  return r;
}

void TorsoPushrodTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointEffort(act_data, jnt_data);
}

void TorsoPushrodTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointVelocity(act_data, jnt_data);
}

void TorsoPushrodTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  mapActuatorToJointPosition(act_data, jnt_data);
}

void TorsoPushrodTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorEffort(jnt_data, act_data);
}

void TorsoPushrodTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorVelocity(jnt_data, act_data);
}

void TorsoPushrodTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  mapJointToActuatorPosition(jnt_data, act_data);
}

template class PushrodKinematics<TorsoPushrodTransmission>;

}  // namespace robot_transmission_interface
