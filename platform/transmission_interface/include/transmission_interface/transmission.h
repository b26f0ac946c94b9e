#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_H

#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace transmission_interface
{
// Pointers to the actuator values a transmission reads or writes; one entry
// per actuator, empty when the quantity takes no part.
struct ActuatorData
{
  std::vector<double*> position;
  std::vector<double*> velocity;
  std::vector<double*> effort;
};

// Pointers to the joint values a transmission reads or writes.
struct JointData
{
  std::vector<double*> position;
  std::vector<double*> velocity;
  std::vector<double*> effort;
};

// Maps actuator-space quantities to joint space and back.
class Transmission
{
public:
  virtual ~Transmission() {}

  virtual void actuatorToJointEffort(const ActuatorData& act_data, JointData& jnt_data) = 0;
  virtual void actuatorToJointVelocity(const ActuatorData& act_data, JointData& jnt_data) = 0;
  virtual void actuatorToJointPosition(const ActuatorData& act_data, JointData& jnt_data) = 0;
  virtual void jointToActuatorEffort(const JointData& jnt_data, ActuatorData& act_data) = 0;
  virtual void jointToActuatorVelocity(const JointData& jnt_data, ActuatorData& act_data) = 0;
  virtual void jointToActuatorPosition(const JointData& jnt_data, ActuatorData& act_data) = 0;

  virtual std::size_t numActuators() const = 0;
  virtual std::size_t numJoints() const = 0;
};

typedef boost::shared_ptr<Transmission> TransmissionSharedPtr;

}  // namespace transmission_interface

#endif
