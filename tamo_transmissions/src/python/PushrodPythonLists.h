// Conversions between Python lists of two numbers and the kinematics'
// 2-vectors, shared by the pushrod modules.
#ifndef TAMO_TRANSMISSIONS_PUSHROD_PYTHON_LISTS_H
#define TAMO_TRANSMISSIONS_PUSHROD_PYTHON_LISTS_H

#include <boost/python.hpp>

#include <Eigen/Dense>

namespace robot_transmission_interface
{
namespace python_lists
{
// Elements 0 and 1, each taken as a single-precision number (a Python int or
// float) and widened. A shorter list raises IndexError, another element type
// TypeError; further elements are ignored.
inline Eigen::Vector2d pairOf(const boost::python::list& values)
{
  const float first = boost::python::extract<float>(values[0]);
  const float second = boost::python::extract<float>(values[1]);
  return Eigen::Vector2d(first, second);
}

// A new list of the two values, as they are.
inline boost::python::list listOf(const Eigen::Vector2d& values)
{
  boost::python::list out;
  out.append(values[0]);
  out.append(values[1]);
  return out;
}

// A new list of the two values, each rounded to single precision.
inline boost::python::list singlePrecisionListOf(const Eigen::Vector2d& values)
{
  boost::python::list out;
  out.append(static_cast<double>(static_cast<float>(values[0])));
  out.append(static_cast<double>(static_cast<float>(values[1])));
  return out;
}

// The three methods of a pushrod class; sign is -1 where the pushrod side is
// mirrored (a left wrist).
template <class T>
boost::python::list positions(const T& t, const boost::python::list& angles, double sign)
{
  return listOf(sign * t.getPushrodPositionsFromAngles(pairOf(angles)));
}

template <class T>
boost::python::list velocities(const T& t, const boost::python::list& angles, const boost::python::list& rates,
                               double sign)
{
  const Eigen::Vector2d q = pairOf(angles);
  const Eigen::Vector2d w = pairOf(rates);
  return singlePrecisionListOf(sign * t.getPushrodVelocitiesFromAngularRates(q, w));
}

template <class T>
boost::python::list forces(const T& t, const boost::python::list& angles, const boost::python::list& torques,
                           double sign)
{
  const Eigen::Vector2d q = pairOf(angles);
  const Eigen::Vector2d tau = pairOf(torques);
  const Eigen::Vector2d x = t.getPushrodPositionsFromAngles(q);
  return singlePrecisionListOf(sign * t.getPushrodForceFromTorque(q, x, tau));
}

}  // namespace python_lists
}  // namespace robot_transmission_interface

#endif
