#include <qlx_interface/SimStrendaForceTorqueSensor.h>

#include "SixAxisChannels.h"

#include <robot_variables/BigEndian.h>

namespace qlx_interface
{
namespace
{
inline void readChannel(const std::shared_ptr<QLX::Resource>& channel, float& value)
{
  value = robot_variable_qlx::big_endian::load<float>(channel->getPtr(QLX::Resource::READ));
}
}  // namespace

SimStrendaForceTorqueSensor::SimStrendaForceTorqueSensor(const std::string& node, QLX::QLXClient* client)
{
  Subscribe(node, client);
}

void SimStrendaForceTorqueSensor::Subscribe(const std::string& node, QLX::QLXClient* qlxClient)
{
  client = qlxClient;
  nodePath = node;
  detail::subscribeChannels(node, client, "float32", 4, channels);
}

void SimStrendaForceTorqueSensor::getSixAxis01(float& value) { readChannel(channels[0], value); }
void SimStrendaForceTorqueSensor::getSixAxis02(float& value) { readChannel(channels[1], value); }
void SimStrendaForceTorqueSensor::getSixAxis03(float& value) { readChannel(channels[2], value); }
void SimStrendaForceTorqueSensor::getSixAxis04(float& value) { readChannel(channels[3], value); }
void SimStrendaForceTorqueSensor::getSixAxis05(float& value) { readChannel(channels[4], value); }
void SimStrendaForceTorqueSensor::getSixAxis06(float& value) { readChannel(channels[5], value); }

std::string SimStrendaForceTorqueSensor::getNodePath() const
{
  return nodePath;
}

}  // namespace qlx_interface
