/*
 * Exposes the torso kinematics to Python as module _PyTorsoPushrod. Each bound method hands its
 * lists to python_lists with sign 1.0, so results are never mirrored. Angles and rates are read as
 * two single-precision numbers. Forces are computed at the pushrod positions derived from the same
 * angles.
 */
#include <tamo_transmissions/TorsoPushrodTransmission.h>

#include "PushrodPythonLists.h"

namespace robot_transmission_interface
{
boost::python::list TorsoPushrodTransmission::getPushrodPositionsPython(boost::python::list angles) const
{
  return python_lists::positions(*this, angles, 1.0);
}

boost::python::list TorsoPushrodTransmission::getPushrodVelocitiesPython(boost::python::list angles,
                                                                         boost::python::list rates) const
{
  return python_lists::velocities(*this, angles, rates, 1.0);
}

boost::python::list TorsoPushrodTransmission::getPushrodForcesPython(boost::python::list angles,
                                                                     boost::python::list torques) const
{
  return python_lists::forces(*this, angles, torques, 1.0);
}

}  // namespace robot_transmission_interface

BOOST_PYTHON_MODULE(_PyTorsoPushrod)
{
  using robot_transmission_interface::TorsoPushrodTransmission;
  // The class is created from Python with no arguments and cannot be copied. Its Python method
  // names match the C++ kinematics names, except the force method, which is named for joint
  // torques.
  boost::python::class_<TorsoPushrodTransmission, boost::noncopyable>("TorsoPushrodTransmission",
                                                                      boost::python::init<>())
      .def("getPushrodPositionsFromAngles", &TorsoPushrodTransmission::getPushrodPositionsPython)
      .def("getPushrodVelocitiesFromAngularRates", &TorsoPushrodTransmission::getPushrodVelocitiesPython)
      .def("getPushrodForcesFromJointTorques", &TorsoPushrodTransmission::getPushrodForcesPython);
}
