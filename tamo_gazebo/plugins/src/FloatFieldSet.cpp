#include <tamo_gazebo/FloatFieldSet.h>

#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>

#include <string>

namespace tamo_gazebo
{
namespace detail
{
template <std::size_t N>
void FloatFieldSet<N>::subscribe(const std::string& node, const std::string& uri, const Names& names)
{
  // Nothing of an earlier binding survives a failed Subscribe, so a writer
  // never stores into a mix of two nodes' fields.
  unbind();

  auto client = std::make_shared<QLX::QLXClient>(uri);
  std::array<std::shared_ptr<QLX::Resource>, N> fields;
  robot_variable_qlx::attachAll(
      node, N, [&names](std::size_t i) { return names[i].shortName; },
      [&](std::size_t i) {
        // The robot's own gauges declare the same names as int16 counts: 4
        // bytes stored there would overwrite whatever lies beside the field.
        fields[i] = std::make_shared<QLX::Resource>(
            robot_variable_qlx::attachField(*client, node + names[i].suffix, robot_variable_qlx::shapeOf<float>()));
      });

  node_ = node;
  client_ = std::move(client);
  fields_ = std::move(fields);
}

template <std::size_t N>
void FloatFieldSet<N>::store(std::size_t i, float value, const char* owner) const
{
  const std::shared_ptr<QLX::Resource>& field = fields_[i];
  if (!field)
    throw QLX::QLXException(std::string(owner) + " is not subscribed to a node: nothing to write into");
  robot_variable_qlx::big_endian::store<float>(field->getPtr(QLX::Resource::WRITE), value);
}

template <std::size_t N>
void FloatFieldSet<N>::unbind()
{
  node_.clear();
  client_.reset();
  for (auto& field : fields_)
    field.reset();
}

template class FloatFieldSet<6>;
template class FloatFieldSet<10>;

}  // namespace detail
}  // namespace tamo_gazebo
