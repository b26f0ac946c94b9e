#ifndef GAZEBO_COMMON_PID_HH_
#define GAZEBO_COMMON_PID_HH_

#include <gazebo/common/Time.hh>

namespace gazebo
{
namespace common
{
/** \brief A PID controller on an error signal.
 *
 * With e the error passed to Update (the measured value minus the target)
 * and dt the step:
 *
 *     I   = I + i * e * dt, then iMax if above iMax, else iMin if below iMin
 *     de  = (e - e_previous) / dt                  e_previous is 0 before the first update
 *     cmd = clamp(-(p * e + I + d * de), cmdMin, cmdMax)
 *
 * The sign makes the command push against the error, so a joint driven by it
 * moves towards its target. The integral limits always hold (0 and 0 keep the
 * integral term at 0); the command limits hold when cmdMax >= cmdMin.
 * A negative dt is a step like any other (the integral shrinks, the rate
 * changes sign). An update with a dt of zero, or with a non-finite error,
 * leaves the state and the command as they were and returns the command.
 */
class PID
{
public:
  /** \brief p, i, d gains; integral limits iMax/iMin; command limits cmdMax/cmdMin.
   *  The defaults: no gains, integral held at 0, no command limits (cmdMax < cmdMin). */
  PID(double p = 0.0, double i = 0.0, double d = 0.0, double imax = 0.0, double imin = 0.0, double cmdMax = -1.0,
      double cmdMin = 0.0);

  /** \brief Sets gains and limits and resets the state (as the constructor). */
  void Init(double p = 0.0, double i = 0.0, double d = 0.0, double imax = 0.0, double imin = 0.0, double cmdMax = -1.0,
            double cmdMin = 0.0);

  void SetPGain(double p);
  void SetIGain(double i);
  void SetDGain(double d);
  void SetIMax(double imax);
  void SetIMin(double imin);
  void SetCmdMax(double cmdMax);
  void SetCmdMin(double cmdMin);
  double GetPGain() const;
  double GetIGain() const;
  double GetDGain() const;
  double GetIMax() const;
  double GetIMin() const;
  double GetCmdMax() const;
  double GetCmdMin() const;

  /** \brief Advances the controller by one step.
   *  \param error measured value minus target, in the controlled quantity's unit
   *  \param dt the step, seconds
   *  \return the new command (unchanged when dt is 0 or the error is not finite) */
  double Update(double error, Time dt);

  /** \brief Sets the command directly (the next Update replaces it). */
  void SetCmd(double cmd);
  /** \brief The command of the last Update or SetCmd. */
  double GetCmd();
  /** \brief The last error, its integral term and its rate (pe, ie, de). */
  void GetErrors(double& pe, double& ie, double& de);
  /** \brief Clears the errors, the integral term and the command. */
  void Reset();

private:
  double pGain_, iGain_, dGain_;
  double iMax_, iMin_, cmdMax_, cmdMin_;
  double pErrLast_ = 0.0, pErr_ = 0.0, iErr_ = 0.0, dErr_ = 0.0;
  double cmd_ = 0.0;
};

}  // namespace common
}  // namespace gazebo

#endif
