#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_INTERFACE_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_INTERFACE_H

#include <cstddef>
#include <string>
#include <vector>

#include <hardware_interface/internal/resource_manager.h>

#include <transmission_interface/transmission.h>
#include <transmission_interface/transmission_interface_exception.h>

namespace transmission_interface
{
// A named transmission together with the actuator and joint values it maps
// between. The transmission is lent, not owned; the data are copies of the
// pointer vectors, so the values themselves stay where they live.
class TransmissionHandle
{
public:
  std::string getName() const { return name_; }

protected:
  enum Quantity : unsigned
  {
    kPosition = 1u,
    kVelocity = 2u,
    kEffort = 4u
  };

  // Throws TransmissionInterfaceException unless: the transmission is given;
  // not every data vector is empty; every non-empty actuator vector has
  // numActuators() entries and every non-empty joint vector numJoints(); no
  // entry is a null pointer.
  TransmissionHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                     const JointData& joint_data)
    : name_(name), transmission_(transmission), actuator_data_(actuator_data), joint_data_(joint_data)
  {
    if (!transmission_)
    {
      fail("no transmission given.");
    }
    if (actuator_data_.position.empty() && actuator_data_.velocity.empty() && actuator_data_.effort.empty() &&
        joint_data_.position.empty() && joint_data_.velocity.empty() && joint_data_.effort.empty())
    {
      fail("all actuator and joint data vectors are empty.");
    }
    const std::size_t n_act = transmission_->numActuators();
    const std::size_t n_jnt = transmission_->numJoints();
    checkSize(actuator_data_.position, n_act, "actuator position", "actuators");
    checkSize(actuator_data_.velocity, n_act, "actuator velocity", "actuators");
    checkSize(actuator_data_.effort, n_act, "actuator effort", "actuators");
    checkSize(joint_data_.position, n_jnt, "joint position", "joints");
    checkSize(joint_data_.velocity, n_jnt, "joint velocity", "joints");
    checkSize(joint_data_.effort, n_jnt, "joint effort", "joints");
    checkPointers(actuator_data_.position, "actuator position");
    checkPointers(actuator_data_.velocity, "actuator velocity");
    checkPointers(actuator_data_.effort, "actuator effort");
    checkPointers(joint_data_.position, "joint position");
    checkPointers(joint_data_.velocity, "joint velocity");
    checkPointers(joint_data_.effort, "joint effort");
    lent_ = (present(actuator_data_.position, joint_data_.position) ? kPosition : 0u) |
            (present(actuator_data_.velocity, joint_data_.velocity) ? kVelocity : 0u) |
            (present(actuator_data_.effort, joint_data_.effort) ? kEffort : 0u);
  }

  // A quantity takes part in a mapping only when both sides lend its values;
  // an empty vector (which the checks allow) is never handed to the transmission.
  static bool present(const std::vector<double*>& a, const std::vector<double*>& b) { return !a.empty() && !b.empty(); }

  // Whether both sides lend values of the quantity; worked out once, as the
  // data are this handle's own copies, so that the cycle reads one word.
  bool lent(Quantity q) const { return (lent_ & q) != 0; }

  std::string name_;
  Transmission* transmission_;
  unsigned lent_ = 0;
  ActuatorData actuator_data_;
  JointData joint_data_;

private:
  [[noreturn]] void fail(const std::string& what) const
  {
    throw TransmissionInterfaceException("Cannot create transmission handle '" + name_ + "': " + what);
  }

  void checkSize(const std::vector<double*>& data, std::size_t expected, const char* what, const char* unit) const
  {
    if (!data.empty() && data.size() != expected)
    {
      fail(std::string(what) + " data has " + std::to_string(data.size()) + " entries, the transmission has " +
           std::to_string(expected) + " " + unit + ".");
    }
  }

  void checkPointers(const std::vector<double*>& data, const char* what) const
  {
    for (const double* p : data)
    {
      if (!p)
      {
        fail(std::string(what) + " data holds a null pointer.");
      }
    }
  }
};

// Actuator position, velocity and effort to joint space, in this order, so
// that the velocity and effort mappings see the positions of the same call.
class ActuatorToJointStateHandle : public TransmissionHandle
{
public:
  ActuatorToJointStateHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                             const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kPosition))
    {
      transmission_->actuatorToJointPosition(actuator_data_, joint_data_);
    }
    if (lent(kVelocity))
    {
      transmission_->actuatorToJointVelocity(actuator_data_, joint_data_);
    }
    if (lent(kEffort))
    {
      transmission_->actuatorToJointEffort(actuator_data_, joint_data_);
    }
  }
};

// Actuator position to joint position.
class ActuatorToJointPositionHandle : public TransmissionHandle
{
public:
  ActuatorToJointPositionHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                                const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kPosition))
    {
      transmission_->actuatorToJointPosition(actuator_data_, joint_data_);
    }
  }
};

// Actuator velocity to joint velocity.
class ActuatorToJointVelocityHandle : public TransmissionHandle
{
public:
  ActuatorToJointVelocityHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                                const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kVelocity))
    {
      transmission_->actuatorToJointVelocity(actuator_data_, joint_data_);
    }
  }
};

// Actuator effort to joint effort.
class ActuatorToJointEffortHandle : public TransmissionHandle
{
public:
  ActuatorToJointEffortHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                              const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kEffort))
    {
      transmission_->actuatorToJointEffort(actuator_data_, joint_data_);
    }
  }
};

// Joint position, velocity and effort to actuator space, in this order.
class JointToActuatorStateHandle : public TransmissionHandle
{
public:
  JointToActuatorStateHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                             const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kPosition))
    {
      transmission_->jointToActuatorPosition(joint_data_, actuator_data_);
    }
    if (lent(kVelocity))
    {
      transmission_->jointToActuatorVelocity(joint_data_, actuator_data_);
    }
    if (lent(kEffort))
    {
      transmission_->jointToActuatorEffort(joint_data_, actuator_data_);
    }
  }
};

// Joint position (command) to actuator position.
class JointToActuatorPositionHandle : public TransmissionHandle
{
public:
  JointToActuatorPositionHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                                const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kPosition))
    {
      transmission_->jointToActuatorPosition(joint_data_, actuator_data_);
    }
  }
};

// Joint velocity (command) to actuator velocity.
class JointToActuatorVelocityHandle : public TransmissionHandle
{
public:
  JointToActuatorVelocityHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                                const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kVelocity))
    {
      transmission_->jointToActuatorVelocity(joint_data_, actuator_data_);
    }
  }
};

// Joint effort (command) to actuator effort.
class JointToActuatorEffortHandle : public TransmissionHandle
{
public:
  JointToActuatorEffortHandle(const std::string& name, Transmission* transmission, const ActuatorData& actuator_data,
                              const JointData& joint_data)
    : TransmissionHandle(name, transmission, actuator_data, joint_data)
  {
  }

  void propagate()
  {
    if (lent(kEffort))
    {
      transmission_->jointToActuatorEffort(joint_data_, actuator_data_);
    }
  }
};

// Transmission handles by name. propagate() runs every handle's propagate(),
// in ascending name order, from copies of the handles that registration lays
// out side by side in that order, so that the cycle walks no map. Not a
// hardware interface: controllers cannot claim it.
template <class HandleType>
class TransmissionInterface : public hardware_interface::ResourceManager<HandleType>
{
public:
  TransmissionInterface() = default;
  TransmissionInterface(const TransmissionInterface& other) : hardware_interface::ResourceManager<HandleType>(other)
  {
    relist();
  }
  TransmissionInterface& operator=(const TransmissionInterface& other)
  {
    hardware_interface::ResourceManager<HandleType>::operator=(other);
    relist();
    return *this;
  }

  void registerHandle(const HandleType& handle)
  {
    hardware_interface::ResourceManager<HandleType>::registerHandle(handle);
    relist();
  }

  void propagate()
  {
    // A handle registered through the base class is listed here first.
    if (handles_.size() != this->resource_map_.size())
    {
      relist();
    }
    for (HandleType& handle : handles_)
    {
      handle.propagate();
    }
  }

private:
  // Handles are not changed once registered, so copies serve as well.
  void relist()
  {
    std::vector<HandleType> handles;
    handles.reserve(this->resource_map_.size());
    for (const auto& entry : this->resource_map_)
    {
      handles.push_back(entry.second);
    }
    handles_.swap(handles);
  }

  std::vector<HandleType> handles_;
};

class ActuatorToJointStateInterface : public TransmissionInterface<ActuatorToJointStateHandle>
{
};
class ActuatorToJointPositionInterface : public TransmissionInterface<ActuatorToJointPositionHandle>
{
};
class ActuatorToJointVelocityInterface : public TransmissionInterface<ActuatorToJointVelocityHandle>
{
};
class ActuatorToJointEffortInterface : public TransmissionInterface<ActuatorToJointEffortHandle>
{
};
class JointToActuatorStateInterface : public TransmissionInterface<JointToActuatorStateHandle>
{
};
class JointToActuatorPositionInterface : public TransmissionInterface<JointToActuatorPositionHandle>
{
};
class JointToActuatorVelocityInterface : public TransmissionInterface<JointToActuatorVelocityHandle>
{
};
class JointToActuatorEffortInterface : public TransmissionInterface<JointToActuatorEffortHandle>
{
};

}  // namespace transmission_interface

#endif
