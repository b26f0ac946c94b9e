#include <qlx_interface/StrendaForceTorqueSensor.h>

#include "SixAxisChannels.h"

#include <robot_variables/BigEndian.h>

namespace qlx_interface
{
namespace
{
inline void readChannel(const std::shared_ptr<QLX::Resource>& channel, short& value)
{
  value = robot_variable_qlx::big_endian::load<short>(channel->getPtr(QLX::Resource::READ));
}
}  // namespace

StrendaForceTorqueSensor::StrendaForceTorqueSensor(const std::string& node, QLX::QLXClient* client)
{
  Subscribe(node, client);
}

void StrendaForceTorqueSensor::Subscribe(const std::string& node, QLX::QLXClient* qlxClient)
{
  client = qlxClient;
  nodePath = node;
  detail::subscribeChannels(node, client, "int16", 2, channels);
}

void StrendaForceTorqueSensor::getSixAxis01(short& value) { readChannel(channels[0], value); }
void StrendaForceTorqueSensor::getSixAxis02(short& value) { readChannel(channels[1], value); }
void StrendaForceTorqueSensor::getSixAxis03(short& value) { readChannel(channels[2], value); }
void StrendaForceTorqueSensor::getSixAxis04(short& value) { readChannel(channels[3], value); }
void StrendaForceTorqueSensor::getSixAxis05(short& value) { readChannel(channels[4], value); }
void StrendaForceTorqueSensor::getSixAxis06(short& value) { readChannel(channels[5], value); }

std::string StrendaForceTorqueSensor::getNodePath() const
{
  return nodePath;
}

}  // namespace qlx_interface
