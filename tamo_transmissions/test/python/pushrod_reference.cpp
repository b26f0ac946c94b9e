// Prints what the C++ kinematics give, for the Python module tests to compare:
//   pushrod_reference ankle|torso|wrist_right|wrist_left q0 q1 r0 r1 t0 t1
// prints positions, velocities and forces (two values each, one line each) for
// angles (q0, q1), rates (r0, r1) and torques (t0, t1), in role order.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

namespace
{
template <class T>
void print(const T& t, const Eigen::Vector2d& q, const Eigen::Vector2d& rates, const Eigen::Vector2d& torques)
{
  const Eigen::Vector2d x = t.getPushrodPositionsFromAngles(q);
  const Eigen::Vector2d v = t.getPushrodVelocitiesFromAngularRates(q, rates);
  const Eigen::Vector2d f = t.getPushrodForceFromTorque(q, x, torques);
  std::printf("%.17g %.17g\n%.17g %.17g\n%.17g %.17g\n", x[0], x[1], v[0], v[1], f[0], f[1]);
}
}  // namespace

int main(int argc, char** argv)
{
  using namespace robot_transmission_interface;
  if (argc != 8)
  {
    std::fprintf(stderr, "usage: pushrod_reference ankle|torso|wrist_right|wrist_left q0 q1 r0 r1 t0 t1\n");
    return 2;
  }
  const std::string kind = argv[1];
  const Eigen::Vector2d q(std::atof(argv[2]), std::atof(argv[3]));
  const Eigen::Vector2d r(std::atof(argv[4]), std::atof(argv[5]));
  const Eigen::Vector2d t(std::atof(argv[6]), std::atof(argv[7]));
  if (kind == "ankle")
    print(AnklePushrodTransmission(), q, r, t);
  else if (kind == "torso")
    print(TorsoPushrodTransmission(), q, r, t);
  else if (kind == "wrist_right")
    print(WristPushrodTransmission(RobotSide::RIGHT), q, r, t);
  else if (kind == "wrist_left")
    print(WristPushrodTransmission(RobotSide::LEFT), q, r, t);
  else
  {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  return 0;
}
