/*
 * Exposes the wrist kinematics to Python as module _PyWristPushrod, along with the RobotSide enum.
 * Each bound method hands its lists to python_lists with a sign from the wrist's side: -1.0 for
 * LEFT and 1.0 for RIGHT. Forces are computed at unmirrored positions and negated only in the
 * result. Python must pass a side to the constructor.
 */
#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

#include "PushrodPythonLists.h"

namespace robot_transmission_interface
{
namespace
{
// A left wrist's results are mirrored, for all three methods.
double signOf(RobotSide::Side side) { return side == RobotSide::LEFT ? -1.0 : 1.0; }
}  // namespace

// For a left wrist, positions are negated; for example, a right-side result of (0.01, -0.02) m
// becomes (-0.01, 0.02) m.
boost::python::list WristPushrodTransmission::getPushrodPositionsPython(boost::python::list angles) const
{
  return python_lists::positions(*this, angles, signOf(side));
}

boost::python::list WristPushrodTransmission::getPushrodVelocitiesPython(boost::python::list angles,
                                                                         boost::python::list rates) const
{
  return python_lists::velocities(*this, angles, rates, signOf(side));
}

boost::python::list WristPushrodTransmission::getPushrodForcesPython(boost::python::list angles,
                                                                     boost::python::list torques) const
{
  return python_lists::forces(*this, angles, torques, signOf(side));
}

}  // namespace robot_transmission_interface

BOOST_PYTHON_MODULE(_PyWristPushrod)
{
  using robot_transmission_interface::WristPushrodTransmission;
  // The enum is registered in the same module as the class so that Python can pass RobotSide.LEFT
  // or RobotSide.RIGHT to the constructor.
  boost::python::enum_<RobotSide::Side>("RobotSide").value("RIGHT", RobotSide::RIGHT).value("LEFT", RobotSide::LEFT);
  // Only the constructor that takes a side is bound, so Python cannot use the C++ default that
  // picks the right side.
  boost::python::class_<WristPushrodTransmission, boost::noncopyable>("WristPushrodTransmission",
                                                                      boost::python::init<RobotSide::Side>())
      .def("getPushrodPositionsFromAngles", &WristPushrodTransmission::getPushrodPositionsPython)
      .def("getPushrodVelocitiesFromAngularRates", &WristPushrodTransmission::getPushrodVelocitiesPython)
      .def("getPushrodForcesFromJointTorques", &WristPushrodTransmission::getPushrodForcesPython);
}
