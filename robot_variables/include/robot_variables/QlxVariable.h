#ifndef ROBOT_VARIABLES_QLX_VARIABLE_H
#define ROBOT_VARIABLES_QLX_VARIABLE_H

#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>
#include <robot_variables/RobotVariable.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace robot_variable_qlx
{
// A robot variable bound to the shared-memory resource of its name. The value
// is stored big-endian at the resource's start. get() reads shared memory;
// getValueAsDouble() returns the value this variable last stored or found on
// attaching.
template <typename T>
class QlxVariable : public robot_variable::RobotVariable<T>
{
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "unexpected value width");

public:
  // Creates the resource, or attaches to it when it exists already (taking its
  // value). Throws std::runtime_error for a null client and QLX::QLXException
  // when the existing resource does not hold one big-endian value of type T.
  QlxVariable(std::string name, QLX::QLXClient* client, const std::string& byteOrder)
    : robot_variable::RobotVariable<T>(std::move(name))
  {
    if (client == nullptr)
    {
      throw std::runtime_error("QLXClient pointer is NULL!");
    }
    this->client = client;
    createResource(this->name, 0, byteOrder);
  }

  ~QlxVariable() override = default;

  // Stores and writes a value that differs from the shared one (NaN always
  // differs, -0.0 equals 0.0), then runs the callbacks when notify is true.
  void set(T newValue, bool notify) override
  {
    if (newValue == big_endian::load<T>(resource->getPtr(QLX::Resource::READ)))
    {
      return;
    }
    this->value = newValue;
    big_endian::store<T>(resource->getPtr(QLX::Resource::WRITE), newValue);
    if (notify)
    {
      this->runCallbacks();
    }
  }

  // The shared value now; the cached value is left alone.
  T get() const override { return big_endian::load<T>(resource->getPtr(QLX::Resource::READ)); }

  // Binds the resource: creates it (leaving the cached value 0) or, when the
  // core refuses because it exists, attaches to it and caches its value.
  void createResource(const std::string& name, int offset, const std::string& byteOrder)
  {
    const ElementType element = elementType<T>();
    try
    {
      resource = std::make_shared<QLX::Resource>(
          client->createResource(name, element.type, offset, element.size, byteOrder, ""));
      return;
    }
    catch (const QLX::QLXException&)
    {
      // Exists already (or refused for another reason, which the attach
      // below then reports).
    }

    const QLX::ResourceInfo info = client->getResourceInfo(name);
    const std::string mismatch = fieldMismatch(info, shapeOf<T>());
    if (!mismatch.empty())
    {
      throw QLX::QLXException("Shared memory resource " + name + " " + mismatch +
                              ": this robot variable cannot use it");
    }
    auto attached = std::make_shared<QLX::Resource>(info);
    this->value = big_endian::load<T>(attached->getPtr(QLX::Resource::READ));
    resource = std::move(attached);
  }

protected:
  std::shared_ptr<QLX::Resource> resource;
  QLX::QLXClient* client = nullptr;
};

}  // namespace robot_variable_qlx

#endif
