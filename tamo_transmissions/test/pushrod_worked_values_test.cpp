// The reference values of the three linkages, each to the digits it is given
// with: an expected value matches when it lies within half a unit of its last
// digit. Vectors are in the default role order (ankle: pitch, roll / left,
// right; torso: roll, pitch / left, right; wrist: roll, pitch / bottom, top);
// matrices row by row.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

using Eigen::Vector2d;
using robot_transmission_interface::AnklePushrodTransmission;
using robot_transmission_interface::TorsoPushrodTransmission;
using robot_transmission_interface::WristPushrodTransmission;

namespace
{
// Names the result that evaluate computes for a table row. Vector quantities give two values in
// role order; Jacobian, JacobianInverse, ForceMap and ForceMapInverse give four, read row by row.
enum Quantity
{
  Positions,   // of the angles
  Velocities,  // from rates arg
  Jacobian,
  JacobianInverse,
  ForceMap,  // at the positions of the angles
  ForceMapInverse,
  RodForces,    // from torques arg, forces along the rods
  AxialForces,  // from torques arg, forces along the actuator axes
  Torques,      // from forces arg
  CoefB,
  CoefC,
  CoefDbDq1,
  CoefDbDq2,
  CoefDcDq1,
  CoefDcDq2
};

// One table row: the quantity, the joint angles q1 and q2, and a second pair that serves as rates,
// torques or forces depending on the quantity (other quantities ignore it). Expected values are
// kept as text so that each tolerance comes from its printed digits, and the text "nan" asks for a
// NaN.
struct WorkedValue
{
  Quantity quantity;
  double q1, q2;
  double arg1, arg2;
  std::vector<std::string> expected;
};

// Half a unit in the last printed digit of a decimal text.
double printedTolerance(const std::string& text)
{
  // Splits off any exponent and counts the digits after the point. For example, "3.49705e-7" has 5
  // decimals and exponent -7, so the tolerance is 0.5e-12. "-134.027" gives 0.5e-3, and a bare "0"
  // gives 0.5.
  const auto e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const auto dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// Row-major order, so m(0, 1) comes second; this matches the order in which the tables list matrix
// elements.
std::vector<double> flatten(const Eigen::Matrix2d& m) { return { m(0, 0), m(0, 1), m(1, 0), m(1, 1) }; }

// Runs the row's quantity on rodForces, except that AxialForces uses axialForces. Quantities that
// break out of the switch return the two elements of v; matrix and coefficient quantities return
// directly.
template <class T>
std::vector<double> evaluate(const T& rodForces, const T& axialForces, const WorkedValue& c)
{
  const Vector2d q(c.q1, c.q2);
  const Vector2d arg(c.arg1, c.arg2);
  // The coefficient and map getters take the sines and cosines of the angles rather than the
  // angles themselves.
  const double s1 = std::sin(c.q1), s2 = std::sin(c.q2), c1 = std::cos(c.q1), c2 = std::cos(c.q2);
  // Computed for every row. Force maps and force conversions receive these positions, so they are
  // evaluated at the positions that belong to q.
  const Vector2d x = rodForces.getPushrodPositionsFromAngles(q);
  Vector2d v;
  // Every enumerator has a case, so only the vector quantities that break reach the final return.
  switch (c.quantity)
  {
    case Positions: v = x; break;
    case Velocities: v = rodForces.getPushrodVelocitiesFromAngularRates(q, arg); break;
    case Jacobian: return flatten(rodForces.getJointVelocityToPushrodVelocityMap(s1, s2, c1, c2));
    case JacobianInverse: return flatten(rodForces.getPushrodVelocityToJointVelocityMap(s1, s2, c1, c2));
    case ForceMap: return flatten(rodForces.getPushrodForceToJointTorqueMap(x, s1, s2, c1, c2));
    case ForceMapInverse: return flatten(rodForces.getJointTorqueToPushrodForceMap(x, s1, s2, c1, c2));
    case RodForces: v = rodForces.getPushrodForceFromTorque(q, x, arg); break;
    // The only case that uses the second instance, which each test builds on the path where forces
    // act along the actuator axes.
    case AxialForces: v = axialForces.getPushrodForceFromTorque(q, x, arg); break;
    case Torques: v = rodForces.getTorqueFromPushrodForce(q, x, arg); break;
    case CoefB: return { rodForces.getBLeft(s1, s2, c1, c2), rodForces.getBRight(s1, s2, c1, c2) };
    case CoefC: return { rodForces.getCLeft(s1, s2, c1, c2), rodForces.getCRight(s1, s2, c1, c2) };
    case CoefDbDq1: return { rodForces.getDbLeftDq1(s1, s2, c1, c2), rodForces.getDbRightDq1(s1, s2, c1, c2) };
    case CoefDbDq2: return { rodForces.getDbLeftDq2(s1, s2, c1, c2), rodForces.getDbRightDq2(s1, s2, c1, c2) };
    case CoefDcDq1: return { rodForces.getDcLeftDq1(s1, s2, c1, c2), rodForces.getDcRightDq1(s1, s2, c1, c2) };
    case CoefDcDq2: return { rodForces.getDcLeftDq2(s1, s2, c1, c2), rodForces.getDcRightDq2(s1, s2, c1, c2) };
  }
  return { v[0], v[1] };
}

// Checks every row and tags any failure with its row index. Because ASSERT_EQ sits in a void
// helper, a size mismatch returns from checkTable and skips the remaining rows.
template <class T>
void checkTable(const T& rodForces, const T& axialForces, const std::vector<WorkedValue>& table)
{
  for (std::size_t row = 0; row < table.size(); ++row)
  {
    const WorkedValue& c = table[row];
    SCOPED_TRACE("row " + std::to_string(row));
    const std::vector<double> actual = evaluate(rodForces, axialForces, c);
    ASSERT_EQ(c.expected.size(), actual.size());
    // A printed 0 is as exact as the finest value beside it.
    double finest = 1.0;
    for (const std::string& text : c.expected)
      if (text != "nan" && std::stod(text) != 0.0)
        finest = std::min(finest, printedTolerance(text));
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
      const std::string& text = c.expected[i];
      if (text == "nan")
      {
        EXPECT_TRUE(std::isnan(actual[i])) << "element " << i << " is " << actual[i];
        continue;
      }
      const double expected = std::stod(text);
      // A zero has no digits of its own to set a tolerance, so it borrows the finest one in its
      // row.
      const double tolerance = expected == 0.0 ? finest : printedTolerance(text);
      // The factor 1 + 1e-9 still accepts a value lying exactly half a unit away, since binary
      // rounding of decimal text could otherwise push it just outside.
      EXPECT_NEAR(expected, actual[i], tolerance * (1.0 + 1e-9)) << "element " << i << ", expected " << text;
    }
  }
}

}  // namespace

// The rod-force instance is (true, true) and the axial-force instance is (false, true). At (2.25,
// -1.8) the right rod's position is expected to be NaN. With equal or opposite rod forces, one
// element of the torque comes out zero.
TEST(PushrodWorkedValues, Ankle)
{
  // clang-format off
  const std::vector<WorkedValue> table = {
    { Positions, 0, 0, 0, 0, { "3.49705e-7", "3.49705e-7" } },
    { Positions, 0.2, 0, 0, 0, { "-0.00703937", "-0.00703937" } },
    { Positions, -0.2, 0, 0, 0, { "0.00776824", "0.00776824" } },
    { Positions, 0, 0.2, 0, 0, { "-0.00776577", "0.00859124" } },
    { Positions, 0, -0.2, 0, 0, { "0.00859124", "-0.00776577" } },
    { Positions, 0.3, -0.1, 0, 0, { "-0.00610353", "-0.0139793" } },
    { Positions, 2.25, -1.8, 0, 0, { "-0.0315196", "nan" } },
    { Jacobian, 0, 0, 0, 0, { "-0.0373882", "-0.0413049", "-0.0373882", "0.0413049" } },
    { JacobianInverse, 0, 0, 0, 0, { "-13.3732", "-13.3732", "-12.1051", "12.1051" } },
    { ForceMap, 0, 0, 0, 0, { "-0.0373060", "-0.0373060", "-0.0412141", "0.0412141" } },
    { ForceMapInverse, 0, 0, 0, 0, { "-13.4027", "-12.1318", "-13.4027", "12.1318" } },
    { Jacobian, 0.3, -0.1, 0, 0, { "-0.0309520", "-0.0413057", "-0.0278900", "0.0370630" } },
    { ForceMap, 0.3, -0.1, 0, 0, { "-0.0309458", "-0.0278839", "-0.0412975", "0.0370548" } },
    { RodForces, 0, 0, 10, 0, { "-134.027", "-134.027" } },
    { AxialForces, 0, 0, 10, 0, { "-133.732", "-133.732" } },
    { RodForces, 0, 0, 0, 10, { "-121.318", "121.318" } },
    { AxialForces, 0, 0, 0, 10, { "-121.051", "121.051" } },
    { Torques, 0, 0, 100, 100, { "-7.46120", "0" } },
    { Torques, 0, 0, 100, -100, { "0", "-8.24282" } },
    { CoefB, 0.3, -0.1, 0, 0, { "-0.197681", "-0.181925" } },
    { CoefC, 0.3, -0.1, 0, 0, { "0.00977385", "0.00827905" } },
    { CoefDbDq1, 0.3, -0.1, 0, 0, { "0.0612859", "0.0564120" } },
    { CoefDbDq2, 0.3, -0.1, 0, 0, { "0.0818755", "-0.0751591" } },
    { CoefDcDq1, 0.3, -0.1, 0, 0, { "-0.00612240", "-0.00506506" } },
    { CoefDcDq2, 0.3, -0.1, 0, 0, { "-0.00816985", "0.00672825" } },
  };
  // clang-format on
  checkTable(AnklePushrodTransmission(true, true), AnklePushrodTransmission(false, true), table);
}

// A default-constructed instance supplies the rod forces; an explicit role map with false supplies
// the axial forces. At (-1.55, 0.6) the right rod's position is expected to be NaN.
TEST(PushrodWorkedValues, Torso)
{
  // clang-format off
  const std::vector<WorkedValue> table = {
    { Positions, 0, 0, 0, 0, { "5.18767e-7", "5.18767e-7" } },
    { Positions, 0.2, 0, 0, 0, { "0.00915210", "-0.00927109" } },
    { Positions, -0.2, 0, 0, 0, { "-0.00927109", "0.00915210" } },
    { Positions, 0, 0.2, 0, 0, { "0.0122699", "0.0122699" } },
    { Positions, 0, -0.2, 0, 0, { "-0.0136171", "-0.0136171" } },
    { Positions, 0.3, -0.1, 0, 0, { "0.00668545", "-0.0198126" } },
    { Positions, -1.55, 0.6, 0, 0, { "-0.0669119", "nan" } },
    { Jacobian, 0, 0, 0, 0, { "0.0462325", "0.0648131", "-0.0462325", "0.0648131" } },
    { JacobianInverse, 0, 0, 0, 0, { "10.8149", "-10.8149", "7.71449", "7.71449" } },
    { ForceMap, 0, 0, 0, 0, { "0.0452022", "-0.0452022", "0.0633688", "0.0633688" } },
    { ForceMapInverse, 0, 0, 0, 0, { "11.0614", "7.89032", "-11.0614", "7.89032" } },
    { Jacobian, 0.3, -0.1, 0, 0, { "0.0438605", "0.0707228", "-0.0425116", "0.0610126" } },
    { ForceMap, 0.3, -0.1, 0, 0, { "0.0426846", "-0.0410692", "0.0688267", "0.0589425" } },
    { RodForces, 0, 0, 10, 0, { "110.614", "-110.614" } },
    { AxialForces, 0, 0, 10, 0, { "108.149", "-108.149" } },
    { RodForces, 0, 0, 0, 10, { "78.9032", "78.9032" } },
    { AxialForces, 0, 0, 0, 10, { "77.1449", "77.1449" } },
    { Torques, 0, 0, 100, 100, { "0", "12.6738" } },
    { Torques, 0, 0, 100, -100, { "9.04044", "0" } },
    { CoefB, 0.3, -0.1, 0, 0, { "-0.268347", "-0.213485" } },
    { CoefC, 0.3, -0.1, 0, 0, { "0.0189103", "0.0125388" } },
    { CoefDbDq1, 0.3, -0.1, 0, 0, { "-0.0818117", "0.0955398" } },
    { CoefDbDq2, 0.3, -0.1, 0, 0, { "-0.138532", "-0.138532" } },
    { CoefDcDq1, 0.3, -0.1, 0, 0, { "0.0117303", "-0.00886723" } },
    { CoefDcDq2, 0.3, -0.1, 0, 0, { "0.0189587", "0.0126982" } },
  };
  // clang-format on
  const std::map<std::string, unsigned int> actuators{ { "left", 0 }, { "right", 1 } };
  // Roll at 0 and pitch at 1, the default role order that the table's vectors use.
  const std::map<std::string, unsigned int> joints{ { "roll", 0 }, { "pitch", 1 } };
  checkTable(TorsoPushrodTransmission(), TorsoPushrodTransmission(actuators, joints, false), table);
}

// The values carry more digits than the ankle and torso tables, so the tolerances are tighter. The
// table has no AxialForces rows, so the second argument to checkTable never matters here.
TEST(PushrodWorkedValues, Wrist)
{
  // clang-format off
  const std::vector<WorkedValue> table = {
    { CoefB, 0, 0, 0, 0, { "-0.0734364", "-0.073436" } },
    { CoefC, 0, 0, 0, 0, { "0.00145074912", "0.00145073444" } },
    { Positions, 0, 0, 0, 0, { "-0.0000494772886", "-0.0000496772886" } },
    { Positions, 0.2, 0, 0, 0, { "-0.0052281136", "0.00486150692" } },
    { Positions, 0, 0.2, 0, 0, { "0.00553890739", "0.00553870739" } },
    { Positions, 0.1, -0.1, 0, 0, { "-0.00550675888", "-0.000286520088" } },
    { Jacobian, 0, 0, 0, 0, { "-0.0253931298", "0.0282561856", "0.0253931298", "0.0282561856" } },
    { JacobianInverse, 0, 0, 0, 0, { "-19.6903653", "19.6903653", "17.6952405", "17.6952405" } },
    { ForceMap, 0, 0, 0, 0, { "-0.0244817655", "0.0244817655", "0.0272420657", "0.0272420657" } },
    { ForceMapInverse, 0, 0, 0, 0, { "-20.4233637", "18.3539679", "20.4233637", "18.3539679" } },
    { Jacobian, 0.2, 0, 0, 0, { "-0.0261838433", "0.0291296899", "0.0235922744", "0.0262577893" } },
    { ForceMap, 0.2, 0, 0, 0, { "-0.0253346805", "0.0228287552", "0.028184991", "0.0254080058" } },
    { Velocities, 0, 0, 1, 0, { "-0.0253931298", "0.0253931298" } },
    { Velocities, 0, 0, 0, 1, { "0.0282561856", "0.0282561856" } },
    { RodForces, 0, 0, 1, 0, { "-20.4233637", "20.4233637" } },
    { RodForces, 0, 0, 0, 1, { "18.3539679", "18.3539679" } },
    { Torques, 0, 0, 1, -1, { "-0.0489635309", "0" } },
    { Torques, 0, 0, 1, 1, { "0", "0.0544841314" } },
  };
  // clang-format on
  // The wrist has one force path; its side changes none of these values.
  for (RobotSide::Side side : RobotSide::values)
  {
    // Tags any failure with the side being checked.
    SCOPED_TRACE(RobotSide::getCamelCaseNameForStartOfExpression(side));
    // Passed as both instances, because the wrist has a single force path.
    const WristPushrodTransmission wrist(side);
    checkTable(wrist, wrist, table);
  }
}

// Only the stored sine and cosine of a rod's tilt enter the torso's kinematics,
// each side its own.
TEST(PushrodWorkedValues, TorsoRodTiltComesFromItsStoredSineAndCosine)
{
  // The same pose as the ankle and torso coefficient rows.
  const Vector2d q(0.3, -0.1);
  const TorsoPushrodTransmission reference;
  const Vector2d x = reference.getPushrodPositionsFromAngles(q);

  // Changing only the tilt angle fields must leave the positions bitwise equal, since EXPECT_EQ
  // compares them exactly.
  TorsoPushrodTransmission tiltAngles;
  tiltAngles.rodTiltLeft = 0.1;
  tiltAngles.rodTiltRight = -0.3;
  EXPECT_EQ(x, tiltAngles.getPushrodPositionsFromAngles(q));

  // Only the left stored sine and cosine change. The left position must move by more than 1e-4,
  // while the right position stays exactly as it was.
  TorsoPushrodTransmission leftAxis;
  leftAxis.rodAxisCosLeft = std::cos(0.3);
  leftAxis.rodAxisSinLeft = std::sin(0.3);
  const Vector2d moved = leftAxis.getPushrodPositionsFromAngles(q);
  EXPECT_GT(std::abs(moved[0] - x[0]), 1e-4);
  EXPECT_EQ(x[1], moved[1]);
}
