#ifndef TAMO_GAZEBO_TEST_SIM_WORLD_H
#define TAMO_GAZEBO_TEST_SIM_WORLD_H

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include <string>
#include <vector>

namespace tamo_gazebo_test
{
// The fields under a simulated IMU's and force-torque sensor's node path, in
// the writers' order.
inline const std::vector<std::string> kImuFieldSuffixes = {
  "/AngularVelocityX",    "/AngularVelocityY", "/AngularVelocityZ", "/LinearAccelerationX", "/LinearAccelerationY",
  "/LinearAccelerationZ", "/QuaternionW",      "/QuaternionX",      "/QuaternionY",         "/QuaternionZ"
};
inline const std::vector<std::string> kForceTorqueFieldSuffixes = { "/Six_Axis_01", "/Six_Axis_02", "/Six_Axis_03",
                                                                    "/Six_Axis_04", "/Six_Axis_05", "/Six_Axis_06" };

// Description snippets of a small test model: links of 1 kg joined by
// revolute joints about the vertical axis (gravity turns none of them).
inline std::string link(const std::string& name)
{
  return "<link name=\"" + name +
         "\"><inertial><mass value=\"1\"/><inertia ixx=\"0.01\" ixy=\"0\" ixz=\"0\" iyy=\"0.01\" iyz=\"0\" "
         "izz=\"0.01\"/></inertial></link>";
}

// A revolute joint; `inside` goes into the joint element (controller_gains).
inline std::string revolute(const std::string& name, const std::string& parent, const std::string& child,
                            const std::string& effort = "50", const std::string& inside = "")
{
  return "<joint name=\"" + name + "\" type=\"revolute\"><parent link=\"" + parent + "\"/><child link=\"" + child +
         "\"/><axis xyz=\"0 0 1\"/><limit effort=\"" + effort + "\" lower=\"-3\" upper=\"3\" velocity=\"10\"/>" +
         inside + "</joint>";
}

inline std::string otherJoint(const std::string& name, const std::string& type, const std::string& parent,
                              const std::string& child)
{
  return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" + child +
         "\"/><axis xyz=\"0 0 1\"/></joint>";
}

inline std::string robotXml(const std::string& body)
{
  return "<?xml version=\"1.0\"?>\n<robot name=\"sim_test\">" + body + "</robot>";
}

// Revolute joints j_<name> from the base, one link each, besides whatever
// else the body holds.
inline std::string starRobot(const std::vector<std::string>& joints, const std::string& more = "")
{
  std::string body = link("base");
  for (const auto& j : joints)
    body += link("l_" + j) + revolute(j, "base", "l_" + j);
  return robotXml(body + more);
}

// A stand-in world holding one model made from a description.
class SimWorld
{
public:
  explicit SimWorld(const std::string& urdf) : world(gazebo::physics::create_world("test_world"))
  {
    model = world->InsertModelUrdf(urdf);
  }
  ~SimWorld() { world->Fini(); }
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  gazebo::physics::JointPtr joint(const std::string& name) const { return model->GetJoint(name); }

  gazebo::physics::WorldPtr world;
  gazebo::physics::ModelPtr model;
};

}  // namespace tamo_gazebo_test

#endif
