#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_LOADER_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_LOADER_H

#include <string>

#include <boost/shared_ptr.hpp>
#include <ros/console.h>
#include <tinyxml.h>

#include <transmission_interface/transmission.h>
#include <transmission_interface/transmission_info.h>

namespace transmission_interface
{
// Plug-in base: builds one transmission from a parsed transmission element.
// Plug-ins are created through pluginlib with the package
// "transmission_interface" and the base class name
// "transmission_interface::TransmissionLoader".
class TransmissionLoader
{
public:
  typedef boost::shared_ptr<Transmission> TransmissionPtr;

  virtual ~TransmissionLoader() {}

  // The transmission described by transmission_info, or an empty pointer when
  // the description does not fit.
  virtual TransmissionPtr load(const TransmissionInfo& transmission_info) = 0;

protected:
  // Result of the readers below: the value was read, is absent, or is present
  // but malformed. An absent or malformed value leaves the output untouched.
  enum ParseStatus
  {
    SUCCESS = 0,
    NO_DATA = 1,
    BAD_TYPE = 2
  };

  // False, with an error on the calling package's logger "parser", unless the
  // transmission lists expected_dim actuators.
  static bool checkActuatorDimension(const TransmissionInfo& transmission_info, const unsigned int expected_dim)
  {
    const std::size_t dim = transmission_info.actuators_.size();
    if (dim != expected_dim)
    {
      ROS_ERROR_STREAM_NAMED("parser", "Invalid description for transmission '"
                                           << transmission_info.name_ << "' of type '" << transmission_info.type_
                                           << "'. Expected " << expected_dim << " actuators, got " << dim << ".");
      return false;
    }
    return true;
  }

  // The same for the joints.
  static bool checkJointDimension(const TransmissionInfo& transmission_info, const unsigned int expected_dim)
  {
    const std::size_t dim = transmission_info.joints_.size();
    if (dim != expected_dim)
    {
      ROS_ERROR_STREAM_NAMED("parser", "Invalid description for transmission '"
                                           << transmission_info.name_ << "' of type '" << transmission_info.type_
                                           << "'. Expected " << expected_dim << " joints, got " << dim << ".");
      return false;
    }
    return true;
  }

  // The readers take the joint or actuator element itself and read one child
  // element's text: `role`, `mechanicalReduction` or `offset`. An absent value
  // is an error only when required; a number that does not parse, whole and
  // finite, is always one. They log on transmission_interface's logger "parser".
  static ParseStatus getActuatorReduction(const TiXmlElement& parent_el, const std::string& actuator_name,
                                          const std::string& transmission_name, bool required, double& reduction);

  static ParseStatus getJointReduction(const TiXmlElement& parent_el, const std::string& joint_name,
                                       const std::string& transmission_name, bool required, double& reduction);

  static ParseStatus getJointOffset(const TiXmlElement& parent_el, const std::string& joint_name,
                                    const std::string& transmission_name, bool required, double& offset);

  static ParseStatus getActuatorRole(const TiXmlElement& parent_el, const std::string& actuator_name,
                                     const std::string& transmission_name, bool required, std::string& role);

  static ParseStatus getJointRole(const TiXmlElement& parent_el, const std::string& joint_name,
                                  const std::string& transmission_name, bool required, std::string& role);
};

}  // namespace transmission_interface

#endif
