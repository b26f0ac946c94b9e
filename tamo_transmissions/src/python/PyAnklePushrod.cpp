/*
 * Exposes the ankle kinematics to Python as module _PyAnklePushrod. Each bound method hands its
 * lists to python_lists with sign 1.0, so results are never mirrored. Angles and rates are read as
 * two single-precision numbers. Forces are computed at the pushrod positions derived from the same
 * angles.
 */
#include <tamo_transmissions/AnklePushrodTransmission.h>

#include "PushrodPythonLists.h"

namespace robot_transmission_interface
{
boost::python::list AnklePushrodTransmission::getPushrodPositionsPython(boost::python::list angles) const
{
  return python_lists::positions(*this, angles, 1.0);
}

boost::python::list AnklePushrodTransmission::getPushrodVelocitiesPython(boost::python::list angles,
                                                                         boost::python::list rates) const
{
  return python_lists::velocities(*this, angles, rates, 1.0);
}

boost::python::list AnklePushrodTransmission::getPushrodForcesPython(boost::python::list angles,
                                                                     boost::python::list torques) const
{
  return python_lists::forces(*this, angles, torques, 1.0);
}

}  // namespace robot_transmission_interface

BOOST_PYTHON_MODULE(_PyAnklePushrod)
{
  using robot_transmission_interface::AnklePushrodTransmission;
  // The class is created from Python with no arguments and cannot be copied. Its Python method
  // names match the C++ kinematics names, except the force method, which is named for joint
  // torques.
  boost::python::class_<AnklePushrodTransmission, boost::noncopyable>("AnklePushrodTransmission",
                                                                      boost::python::init<>())
      .def("getPushrodPositionsFromAngles", &AnklePushrodTransmission::getPushrodPositionsPython)
      .def("getPushrodVelocitiesFromAngularRates", &AnklePushrodTransmission::getPushrodVelocitiesPython)
      .def("getPushrodForcesFromJointTorques", &AnklePushrodTransmission::getPushrodForcesPython);
}
