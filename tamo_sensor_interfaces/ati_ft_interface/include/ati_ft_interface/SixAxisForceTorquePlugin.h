#ifndef ATI_FT_INTERFACE_SIX_AXIS_FORCE_TORQUE_PLUGIN_H
#define ATI_FT_INTERFACE_SIX_AXIS_FORCE_TORQUE_PLUGIN_H

#include <qlx_interface/SixAxisReader.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableExceptions.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>

#include <string>

namespace ati_ft_interface
{
/** \brief What the force-torque plug-ins share: a gauge node's six channels,
 * read through Reader (a qlx_interface::SixAxisReader<T>), and the sensor and
 * offset handles that makeHandle creates.
 */
template <typename Reader, typename T>
class SixAxisForceTorquePlugin : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }

  Reader reader;
  T channelValue = T();

protected:
  /** \brief Checks initialize's arguments, sets up the modes and attaches the
   * reader to the node.
   *
   * Throws QLX::QLXException with nullClientMessage for a null client, the
   * reader's QLX::QLXException for a node with missing fields, and
   * robot_variable::RobotVariableFactoryNullException for a null factory.
   */
  void attach(const std::string& node, QLX::QLXClient* client, robot_variable::RobotVariableFactory* variableFactory,
              const char* nullClientMessage)
  {
    if (client == nullptr)
      throw QLX::QLXException(nullClientMessage);
    if (variableFactory == nullptr)
      throw robot_variable::RobotVariableFactoryNullException();
    setUpModes();
    reader.Subscribe(node, client);
  }

  /** \brief The channels 01 to 06, in that order. \pre attach returned. */
  void readChannels(double (&values)[6])
  {
    using Getter = void (qlx_interface::SixAxisReader<T>::*)(T&);
    static constexpr Getter channels[6] = { &Reader::getSixAxis01, &Reader::getSixAxis02, &Reader::getSixAxis03,
                                            &Reader::getSixAxis04, &Reader::getSixAxis05, &Reader::getSixAxis06 };
    for (int k = 0; k < 6; ++k)
    {
      (reader.*channels[k])(channelValue);
      values[k] = channelValue;
    }
  }
};

}  // namespace ati_ft_interface

#endif
