// Math value types, the PID controller and the event list of the simulator stand-in.
#include <gazebo/common/common.hh>
#include <gazebo/math/gzmath.hh>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using gazebo::common::PID;
using gazebo::common::Time;
using gazebo::math::Quaternion;
using gazebo::math::Vector3;

namespace
{
// Checks each component to within 1e-9, so that results built from sqrt(0.5) still match their
// exact expected values.
void expectQuat(const Quaternion& q, double w, double x, double y, double z)
{
  EXPECT_NEAR(q.w, w, 1e-9);
  EXPECT_NEAR(q.x, x, 1e-9);
  EXPECT_NEAR(q.y, y, 1e-9);
  EXPECT_NEAR(q.z, z, 1e-9);
}
}  // namespace

// For the general case, (1,2,3,4)(5,6,7,8) gives w = 5−12−21−32 = −60, x = 6+10+24−28 = 12, y =
// 7−16+15+24 = 30 and z = 8+14−18+20 = 24. The order of the factors matters, as i·j = k but j·i =
// −k.
TEST(Quaternion, HamiltonProductsOfWorkedValues)
{
  struct Case
  {
    Quaternion a, b;
    double w, x, y, z;
  };
  // h is cos 45° and also sin 45°, so (h,0,0,h) is a 90° turn about z, and its square (0,0,0,1) is
  // the 180° turn.
  const double h = std::sqrt(0.5);
  // clang-format off
  const std::vector<Case> cases = {
    { Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0), 0, 0, 0, 1 },      // i j = k
    { Quaternion(0, 0, 1, 0), Quaternion(0, 1, 0, 0), 0, 0, 0, -1 },     // j i = -k
    { Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, 1), -1, 0, 0, 0 },     // k k = -1
    { Quaternion(1, 2, 3, 4), Quaternion(5, 6, 7, 8), -60, 12, 30, 24 }, // general
    { Quaternion(h, 0, 0, h), Quaternion(h, 0, 0, h), 0, 0, 0, 1 },      // 90° + 90° about z
    { Quaternion(h, h, 0, 0), Quaternion(h, 0, 0, h), 0.5, 0.5, -0.5, 0.5 },
  };
  // clang-format on
  for (const auto& c : cases)
    expectQuat(c.a * c.b, c.w, c.x, c.y, c.z);
}

TEST(Quaternion, NormaliseInverseAndRotation)
{
  Quaternion q(2, 0, 0, 2);
  q.Normalize();
  expectQuat(q, std::sqrt(0.5), 0, 0, std::sqrt(0.5));
  Quaternion zero(0, 0, 0, 0);
  // A zero-length quaternion normalises to the identity instead of to a division by zero.
  zero.Normalize();
  expectQuat(zero, 1, 0, 0, 0);
  // q is a unit quaternion here, so multiplying it by its inverse must give exactly the identity.
  expectQuat(q * q.GetInverse(), 1, 0, 0, 0);

  const Vector3 v = q.RotateVector(Vector3(1, 0, 0));  // 90° about z
  EXPECT_NEAR(v.x, 0, 1e-12);
  EXPECT_NEAR(v.y, 1, 1e-12);
  // The reverse rotation undoes q and takes (0,1,0) back to (1,0,0).
  const Vector3 back = q.RotateVectorReverse(v);
  EXPECT_NEAR(back.x, 1, 1e-12);

  // The three-argument constructor takes roll, pitch and yaw. GetAsEuler must give back the same
  // angles, and a pitch of 0.2 keeps clear of ±90°, where the angles stop being unique.
  const Quaternion e(0.3, 0.2, 0.1);  // fixed-axis roll, pitch, yaw
  EXPECT_NEAR(e.w, 0.983347, 1e-6);
  EXPECT_NEAR(e.x, 0.143572, 1e-6);
  EXPECT_NEAR(e.y, 0.106021, 1e-6);
  EXPECT_NEAR(e.z, 0.034271, 1e-6);
  const Vector3 rpy = e.GetAsEuler();
  EXPECT_NEAR(rpy.x, 0.3, 1e-9);
  EXPECT_NEAR(rpy.y, 0.2, 1e-9);
  EXPECT_NEAR(rpy.z, 0.1, 1e-9);

  const ignition::math::Quaterniond ign(0.5, 0.5, 0.5, 0.5);
  expectQuat(Quaternion(ign), 0.5, 0.5, 0.5, 0.5);
}

TEST(Pose, ComposesAndInverts)
{
  const gazebo::math::Pose onLink(1, 0, 0, 0, 0, 0);
  const gazebo::math::Pose link(Vector3(0, 0, 2), Quaternion(Vector3(0, 0, 1), M_PI / 2));
  // The offset (1,0,0), turned 90° about z by the link's rotation, becomes (0,1,0) and is then
  // raised by the link's z of 2.
  const gazebo::math::Pose inWorld = onLink + link;
  EXPECT_NEAR(inWorld.pos.x, 0, 1e-12);
  EXPECT_NEAR(inWorld.pos.y, 1, 1e-12);
  EXPECT_NEAR(inWorld.pos.z, 2, 1e-12);
  // Subtracting the link pose undoes the composition, giving back both the offset and the identity
  // rotation.
  const gazebo::math::Pose again = inWorld - link;
  EXPECT_NEAR(again.pos.x, 1, 1e-12);
  EXPECT_TRUE(again.rot == Quaternion());
}

TEST(Time, NormalisesAndConverts)
{
  // Nanoseconds of 1e9 or more carry into seconds: 1 s + 1.5e9 ns becomes 2 s + 5e8 ns.
  EXPECT_EQ(Time(1, 1500000000), Time(2, 500000000));
  // A negative nsec borrows a second, so nsec stays within [0, 1e9).
  EXPECT_EQ(Time(0, -1), Time(-1, 999999999));
  EXPECT_DOUBLE_EQ(Time(0.002).Double(), 0.002);
  EXPECT_EQ((Time(10, 502000000) - Time(10, 500000000)).nsec, 2000000);
  EXPECT_LT(Time(1, 0), Time(1, 1));
}

TEST(PID, TableOfUpdates)
{
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    const char* what;
    double p, i, d, imax, imin, cmdMax, cmdMin;
    // The command opposes the error: cmd = −(p·e + clamp(i·Σe·dt, imin, imax) + d·Δe/dt). With i =
    // 10, two steps of e = 1 and dt = 0.01 give an integral term of 0.2, which limits of ±0.15 cut
    // to 0.15. A negative dt counts as a real step: d·0.1/−0.01 = −20 gives a command of +20. A
    // zero dt, or an error that is NaN or infinite, is rejected and leaves the command as it was.
    std::vector<std::pair<double, double>> steps;  // (error, dt)
    double cmd;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "proportional pushes against the error", 10, 0, 0, 0, 0, 100, -100, { { 0.5, 0.001 } }, -5.0 },
    { "integral limits 0 and 0 hold the integral at 0", 1, 1000, 0, 0, 0, 100, -100,
      { { 1, 0.01 }, { 1, 0.01 }, { 1, 0.01 } }, -1.0 },
    { "integral within its limits", 0, 10, 0, 0.15, -0.15, 100, -100, { { 1, 0.01 }, { 1, 0.01 } }, -0.15 },
    { "integral accumulates below its limit", 0, 10, 0, 1, -1, 100, -100, { { 1, 0.01 }, { 1, 0.01 } }, -0.2 },
    { "derivative of the error", 0, 0, 2, 0, 0, 100, -100, { { 0, 0.01 }, { 0.1, 0.01 } }, -20.0 },
    { "command clamped to its maximum", 1000, 0, 0, 0, 0, 50, -50, { { -1, 0.001 } }, 50.0 },
    { "command clamped to its minimum", 1000, 0, 0, 0, 0, 50, -50, { { 1, 0.001 } }, -50.0 },
    { "zero dt leaves the command", 10, 0, 0, 0, 0, 100, -100, { { 0.5, 0.001 }, { 3.0, 0.0 } }, -5.0 },
    { "negative dt is a step: the rate changes sign", 0, 0, 2, 0, 0, 100, -100, { { 0, 0.01 }, { 0.1, -0.01 } },
      20.0 },
    { "negative dt is a step: the integral shrinks", 0, 10, 0, 1, -1, 100, -100, { { 1, 0.01 }, { 1, -0.005 } },
      -0.05 },
    { "NaN error leaves the command", 10, 0, 0, 0, 0, 100, -100,
      { { 0.5, 0.001 }, { std::nan(""), 0.001 } }, -5.0 },
    { "infinite error leaves the command", 10, 0, 0, 0, 0, 100, -100, { { 0.5, 0.001 }, { inf, 0.001 } }, -5.0 },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    PID pid;
    pid.Init(c.p, c.i, c.d, c.imax, c.imin, c.cmdMax, c.cmdMin);
    pid.SetCmd(0.0);
    // Each (error, dt) pair is one update; only the command after the last pair is checked.
    for (const auto& [error, dt] : c.steps)
      pid.Update(error, Time(dt));
    EXPECT_NEAR(pid.GetCmd(), c.cmd, 1e-9) << c.what;
  }
}

TEST(PID, RejectedUpdatesKeepTheState)
{
  // The derivative after a rejected update still refers to the last accepted error.
  PID pid(0, 0, 1, 0, 0, 100, -100);
  pid.Update(0.1, Time(0.01));
  pid.Update(std::nan(""), Time(0.01));
  pid.Update(5.0, Time(0.0));
  // The NaN error and the zero dt were both rejected, so the derivative is 1·(0.2 − 0.1)/0.01 = 10
  // and the command is −10.
  EXPECT_NEAR(pid.Update(0.2, Time(0.01)), -10.0, 1e-9);
  // SetCmd overwrites the output directly, without any update.
  pid.SetCmd(7.0);
  EXPECT_EQ(pid.GetCmd(), 7.0);
}

TEST(Events, CallbacksRunInConnectionOrderUntilDisconnected)
{
  gazebo::event::EventT<void(const gazebo::common::UpdateInfo&)> event;
  std::vector<int> calls;
  auto a = event.Connect([&](const gazebo::common::UpdateInfo&) { calls.push_back(1); });
  // b is declared before its callback so that the callback can capture it by reference.
  gazebo::event::ConnectionPtr b;
  b = event.Connect([&](const gazebo::common::UpdateInfo&) {
    calls.push_back(2);
    // b still runs in the dispatch in which it disconnects itself, and c still runs after it. The
    // first call gives 1,2,3 and the second gives 1,3.
    event.Disconnect(b);  // from inside its own callback
  });
  auto c = event.Connect([&](const gazebo::common::UpdateInfo&) { calls.push_back(3); });
  gazebo::common::UpdateInfo info;
  event(info);
  event(info);
  // This leaves only a, so the third call records only 1.
  c.reset();  // dropping the last reference disconnects
  event(info);
  EXPECT_EQ(calls, (std::vector<int>{ 1, 2, 3, 1, 3, 1 }));
  EXPECT_EQ(event.ConnectionCount(), 1u);
  b.reset();
}
