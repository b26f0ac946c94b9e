#ifndef TAMO_GAZEBO_URDF_SENSOR_DISCOVERY_H
#define TAMO_GAZEBO_URDF_SENSOR_DISCOVERY_H

#include <gazebo/math/Quaternion.hh>

#include <map>
#include <string>

namespace tamo_gazebo
{
/** \brief The mounting rotation of an IMU from the roll r, pitch p and yaw y
 *  of its `imuTransform` element, in radians.
 *
 * The rotation is Rx(r)·Ry(p)·Rz(y): about x by r, then about the new y by p,
 * then about the new z by y (the quaternion product qx(r) × qy(p) × qz(y)).
 * With half-angle sines and cosines sr, cr, sp, cp, sy, cy:
 *
 *     w = cr·cp·cy − sr·sp·sy        x = sr·cp·cy + cr·sp·sy
 *     y = cr·sp·cy − sr·cp·sy        z = cr·cp·sy + sr·sp·cy
 *
 * divided by its norm. This is not the fixed-axis roll-pitch-yaw order
 * Rz(y)·Ry(p)·Rx(r) of gazebo::math::Quaternion(roll, pitch, yaw).
 */
gazebo::math::Quaternion imuMountingRotation(double roll, double pitch, double yaw);

/** \brief Which IMU and force-torque sensors of the robot description have a
 *  node path in shared memory, and how each IMU is mounted.
 *
 * Reads the first `sensor` child of every `gazebo` element under the root, in
 * document order:
 * - type "imu": `node`'s `name` into imuNodes; the mounting rotation of
 *   `imuTransform` ("x y z r p y", up to six numbers; the translation is not
 *   used, missing numbers are 0) into imuOffsets, the identity when the
 *   element is absent (logged);
 * - type "force_torque": `node`'s `id` into forceTorqueNodes.
 * Other types, and sensors without a type, are passed over. A name already in
 * a table keeps its first entry; the tables are not emptied first.
 *
 * \throw std::runtime_error the text is not XML (also: empty), or an
 *        `imuTransform` holds more than six numbers or one that is not finite
 * \throw HardwareInterfaceException an "imu" or "force_torque" sensor has no name
 * \throw std::invalid_argument, std::out_of_range ("stod") a piece of an
 *        `imuTransform` that does not convert to a double
 * Entries recorded before the failure stay in the tables.
 */
void findUrdfSensors(const std::string& urdf, std::map<std::string, std::string>& imuNodes,
                     std::map<std::string, std::string>& forceTorqueNodes,
                     std::map<std::string, gazebo::math::Quaternion>& imuOffsets);

}  // namespace tamo_gazebo

#endif
