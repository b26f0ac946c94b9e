/*
 * Finds, by sampling, where a transmission's joint-to-actuator position map gives finite actuator
 * positions. The probe gives the transmission its own joint and actuator buffers, so reaches can
 * set joint positions, run the map and test the result without touching the robot's records. along
 * sweeps one joint across a span through reaches, picks the run of reached samples nearest the
 * joint's current angle, and sharpens the ends of that run by bisection.
 */
#include "TransmissionReach.h"

#include <algorithm>
#include <cmath>

namespace tamo_gazebo
{
namespace
{
// Grid of the search, then bisections of each edge.
const int kSamples = 1440;
// 1440 intervals give 1441 samples, with both ends of the span included; for the span [-π, π] the
// step is 2π/1440, a quarter degree. 48 bisections shrink the gap across an edge to step/2^48,
// about 1.5e-17 rad for that span.
const int kBisections = 48;
}  // namespace

TransmissionProbe::TransmissionProbe(transmission_interface::Transmission& transmission) : transmission_(transmission)
{
  // The value vectors are sized here once and never resized afterwards. jointData_ and
  // actuatorData_ hold pointers into their storage, and a reallocation would leave those pointers
  // dangling.
  const std::size_t joints = transmission.numJoints(), actuators = transmission.numActuators();
  std::vector<double*>* jointSide[3] = { &jointData_.position, &jointData_.velocity, &jointData_.effort };
  std::vector<double*>* actuatorSide[3] = { &actuatorData_.position, &actuatorData_.velocity, &actuatorData_.effort };
  for (int quantity = 0; quantity < 3; ++quantity)
  {
    joint_[quantity].assign(joints, 0.0);
    actuator_[quantity].assign(actuators, 0.0);
    for (double& value : joint_[quantity])
      jointSide[quantity]->push_back(&value);
    for (double& value : actuator_[quantity])
      actuatorSide[quantity]->push_back(&value);
  }
}

bool TransmissionProbe::reaches(const std::vector<double>& q)
{
  // Only as many values as there are joints are copied. Missing ones keep the value from the last
  // call (zero at first), and extra ones are ignored.
  std::copy(q.begin(), q.begin() + std::min(q.size(), joint_[0].size()), joint_[0].begin());
  // Cleared first, so an actuator the map does not write reads 0 rather than a value from an
  // earlier call.
  std::fill(actuator_[0].begin(), actuator_[0].end(), 0.0);
  transmission_.jointToActuatorPosition(jointData_, actuatorData_);
  // With no actuators, all_of is true, so every joint position counts as reached.
  return std::all_of(actuator_[0].begin(), actuator_[0].end(), [](double x) { return std::isfinite(x); });
}

TransmissionProbe::Interval TransmissionProbe::along(std::vector<double> q, std::size_t j, double lower, double upper)
{
  Interval interval;
  // The span is [-π, π], widened to any finite limit beyond it: lower -4 and upper 1 give [-4, π].
  // Infinite limits are ignored.
  double low = std::isfinite(lower) ? std::min(lower, -M_PI) : -M_PI;
  double high = std::isfinite(upper) ? std::max(upper, M_PI) : M_PI;
  // A joint turned beyond the span, by whole turns: the span of its turn,
  // which is at least one turn wide.
  if (q[j] < low || q[j] > high)
  {
    // turns counts whole turns from low to q[j]. With low -π and q[j] = 7, floor((7 + π)/2π) = 1,
    // which moves the span to [π, 3π], and that holds 7. With q[j] = -5 the count is -1, giving
    // [-3π, -π].
    const double turns = std::floor((q[j] - low) / (2.0 * M_PI));
    low += turns * 2.0 * M_PI;
    high += turns * 2.0 * M_PI;
  }
  const double step = (high - low) / kSamples;
  auto at = [&](double angle) {
    q[j] = angle;
    return reaches(q);
  };

  // The runs of reached samples; the one nearest to q[j].
  const double target = q[j];
  bool inRun = false, all = true;
  int runStart = 0;
  double bestDistance = INFINITY;
  int bestFrom = -1, bestTo = -1;
  for (int i = 0; i <= kSamples; ++i)
  {
    const bool reached = at(low + i * step);
    all = all && reached;
    if (reached && !inRun)
    {
      inRun = true;
      runStart = i;
    }
    // A run closes at the first unreached sample or at the last sample. runEnd is then the last
    // reached index.
    if (inRun && (!reached || i == kSamples))
    {
      inRun = false;
      const int runEnd = reached ? i : i - 1;
      const double from = low + runStart * step, to = low + runEnd * step;
      // Zero when target lies inside the run. A tie keeps the earlier run, since the test is
      // strict.
      const double distance = target < from ? from - target : target > to ? target - to : 0.0;
      if (distance < bestDistance)
      {
        bestDistance = distance;
        bestFrom = runStart;
        bestTo = runEnd;
      }
    }
  }
  // No sample was reached, so found stays false and from and to stay 0.
  if (bestFrom < 0)
    return interval;
  interval.found = true;
  // whole only says every sample was reached; angles between samples are not tested.
  interval.whole = all;

  // Each edge between a reached sample and the one beyond it.
  auto edge = [&](double in, double out) {
    // On each pass, in stays reached and out stays unreached, so the result is the last reached
    // angle found.
    for (int k = 0; k < kBisections; ++k)
    {
      const double middle = 0.5 * (in + out);
      (at(middle) ? in : out) = middle;
    }
    return in;
  };
  // A run that touches an end of the span has no unreached sample beyond it, so that end is taken
  // as it is.
  interval.from = bestFrom == 0 ? low : edge(low + bestFrom * step, low + (bestFrom - 1) * step);
  interval.to = bestTo == kSamples ? high : edge(low + bestTo * step, low + (bestTo + 1) * step);
  return interval;
}

}  // namespace tamo_gazebo
