/*
 * Lets a transmission whose actuators carry joint angles pass them through. of() accepts only a
 * JointAngleCarriers transmission with as many joints, actuators and records as carriers, and
 * binds pointers to the records' positions and position commands. carryAngles copies each
 * simulated joint angle into the position of the actuator that carries it. solvePositionCommands
 * inverts the transmission's joint-to-actuator position map by Newton's method, and keeps the last
 * reachable joint commands while the actuator commands are out of reach.
 */
#include <tamo_gazebo/PositionPassThrough.h>

#include <kelvo_common_logging/Logger.h>
#include <tamo_transmissions/JointAngleCarriers.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tamo_gazebo
{
namespace
{
const char* const kCategory = "orvane.RobotSimInterface.write";

// Forward-difference step of the Jacobian, in the joints' unit (rad).
const double kStep = 1e-7;
const int kMaxIterations = 20;

// Residual at which Newton stops, in the actuators' unit (m), relative to the
// commands' size (at least 1).
double tolerance(const double* target, std::size_t n)
{
  // Starting at 1 keeps the tolerance at least 1e-12; commands of 0.003 and -250 give 2.5e-10.
  double largest = 1.0;
  for (std::size_t i = 0; i < n; ++i)
    largest = std::max(largest, std::fabs(target[i]));
  return 1e-12 * largest;
}

// Solves a x = b for x in place of b (partial pivoting); false when a is
// singular or the result not finite.
template <std::size_t N>
bool solveLinear(std::array<std::array<double, N>, N>& a, std::array<double, N>& b, std::size_t n)
{
  for (std::size_t col = 0; col < n; ++col)
  {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row)
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
        pivot = row;
    // Written as a negated comparison so that a NaN pivot also counts as singular.
    if (!(std::fabs(a[pivot][col]) > 0.0))
      return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t row = col + 1; row < n; ++row)
    {
      const double factor = a[row][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k)
        a[row][k] -= factor * a[col][k];
      b[row] -= factor * b[col];
    }
  }
  // Back substitution from the last row; the test col-- > 0 visits n-1 down to 0 without an
  // unsigned wrap.
  for (std::size_t col = n; col-- > 0;)
  {
    double sum = b[col];
    for (std::size_t k = col + 1; k < n; ++k)
      sum -= a[col][k] * b[k];
    b[col] = sum / a[col][col];
    if (!std::isfinite(b[col]))
      return false;
  }
  return true;
}

std::string listed(const double* values, std::size_t n)
{
  std::ostringstream text;
  for (std::size_t i = 0; i < n; ++i)
    text << (i ? ", " : "") << values[i];
  return text.str();
}
}  // namespace

PositionPassThrough::PositionPassThrough(const std::string& name, transmission_interface::Transmission& transmission,
                                         std::size_t size)
  : name_(name), transmission_(transmission), size_(size)
{
  // Position, velocity and effort, each on values of its own.
  std::vector<double*>* joint[3] = { &jointData_.position, &jointData_.velocity, &jointData_.effort };
  std::vector<double*>* actuator[3] = { &actuatorData_.position, &actuatorData_.velocity, &actuatorData_.effort };
  // The transmission reads and writes through these pointers, so jointToActuator works by filling
  // the scratch arrays alone.
  for (int quantity = 0; quantity < 3; ++quantity)
    for (std::size_t i = 0; i < size; ++i)
    {
      joint[quantity]->push_back(&scratchJoint_[quantity][i]);
      actuator[quantity]->push_back(&scratchActuator_[quantity][i]);
    }
}

std::unique_ptr<PositionPassThrough> PositionPassThrough::of(const std::string& name,
                                                             transmission_interface::Transmission& transmission,
                                                             const Records& joints, const Records& actuators)
{
  const auto* carrying = dynamic_cast<const robot_transmission_interface::JointAngleCarriers*>(&transmission);
  if (carrying == nullptr)
    return nullptr;
  const std::vector<std::size_t> carriers = carrying->angleCarriers();
  const std::size_t n = carriers.size();
  // An empty carrier list, or any count that differs from it, gives no pass-through.
  if (n == 0 || n > kMaxSize || transmission.numJoints() != n || transmission.numActuators() != n ||
      joints.size() != n || actuators.size() != n)
    return nullptr;
  // Each actuator carries the angle of one joint.
  std::vector<bool> taken(n, false);
  for (std::size_t carrier : carriers)
  {
    // The carriers must be a permutation of 0 to n-1: {1, 0} passes, while {0, 0} or {2, 0} with n
    // = 2 returns null.
    if (carrier >= n || taken[carrier])
      return nullptr;
    taken[carrier] = true;
  }

  std::unique_ptr<PositionPassThrough> passThrough(new PositionPassThrough(name, transmission, n));
  passThrough->carrier_ = carriers;
  for (std::size_t i = 0; i < n; ++i)
  {
    passThrough->jointPosition_.push_back(joints[i]->statePositionPtr);
    passThrough->jointPositionCommand_.push_back(joints[i]->positionCommandPtr);
    passThrough->actuatorPosition_.push_back(actuators[i]->statePositionPtr);
    passThrough->actuatorPositionCommand_.push_back(actuators[i]->positionCommandPtr);
  }
  return passThrough;
}

void PositionPassThrough::carryAngles() const
{
  for (std::size_t j = 0; j < size_; ++j)
    *actuatorPosition_[carrier_[j]] = *jointPosition_[j];
}

void PositionPassThrough::jointToActuator(const Values& q, Values& x)
{
  // Only positions are set; the velocity and effort scratch values keep what they held.
  scratchJoint_[0] = q;
  transmission_.jointToActuatorPosition(jointData_, actuatorData_);
  x = scratchActuator_[0];
}

bool PositionPassThrough::solve(Values& q, const Values& target)
{
  const double tol = tolerance(target.data(), size_);
  Values x = {};
  Values shifted = {};
  std::array<std::array<double, kMaxSize>, kMaxSize> jacobian = {};
  // Up to 21 evaluations of the map but 20 Newton steps: the last pass only checks the residual.
  for (int iteration = 0; iteration <= kMaxIterations; ++iteration)
  {
    jointToActuator(q, x);
    Values residual = {};
    double largest = 0.0;
    for (std::size_t i = 0; i < size_; ++i)
    {
      residual[i] = x[i] - target[i];
      // A residual that is NaN or infinite ends the solve as a failure at once.
      if (!std::isfinite(residual[i]))
        return false;
      largest = std::max(largest, std::fabs(residual[i]));
    }
    if (largest <= tol)
      return true;
    if (iteration == kMaxIterations)
      return false;

    // Column j of the Jacobian is the forward difference of the map when joint j moves by kStep.
    for (std::size_t j = 0; j < size_; ++j)
    {
      Values probe = q;
      probe[j] += kStep;
      jointToActuator(probe, shifted);
      for (std::size_t i = 0; i < size_; ++i)
        jacobian[i][j] = (shifted[i] - x[i]) / kStep;
    }
    // solveLinear leaves the Newton step in residual, so subtracting it is the update J dq = x -
    // target.
    if (!solveLinear(jacobian, residual, size_))
      return false;
    for (std::size_t j = 0; j < size_; ++j)
      q[j] -= residual[j];
  }
  return false;
}

void PositionPassThrough::solvePositionCommands()
{
  Values target = {};
  for (std::size_t i = 0; i < size_; ++i)
    target[i] = *actuatorPositionCommand_[i];

  // The search starts from the last solution, or from the simulated joint positions before any
  // solution exists.
  Values q = solution_;
  if (!haveSolution_)
    for (std::size_t j = 0; j < size_; ++j)
      q[j] = *jointPosition_[j];

  if (solve(q, target))
  {
    solution_ = q;
    haveSolution_ = true;
    if (holding_)
      KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::NOTICE,
                                      "The position commands of transmission " + name_ +
                                          " are in reach again; its joints follow them.");
    holding_ = false;
  }
  else
  {
    // When the first solve fails, the joints hold their simulated positions as commands.
    if (!haveSolution_)
    {
      for (std::size_t j = 0; j < size_; ++j)
        solution_[j] = *jointPosition_[j];
      haveSolution_ = true;
    }
    // The warning is logged only on the step that starts holding, and the notice above only on the
    // step that ends it.
    if (!holding_)
      KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::WARN,
                                      "The position commands (" + listed(target.data(), size_) + ") of transmission " +
                                          name_ +
                                          " are out of its reach; its joints hold their last position commands (" +
                                          listed(solution_.data(), size_) + ").");
    holding_ = true;
  }
  // Written on every call, so a joint keeps receiving its held command while the actuator commands
  // stay out of reach.
  for (std::size_t j = 0; j < size_; ++j)
    *jointPositionCommand_[j] = solution_[j];
}

}  // namespace tamo_gazebo
