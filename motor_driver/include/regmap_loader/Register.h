#ifndef REGMAP_LOADER_REGISTER_H
#define REGMAP_LOADER_REGISTER_H

#include <quillex/QLXClient.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>

namespace QLX
{
namespace QLX_utils
{
class CustomRegister;

/**
 * \brief A register resource: one 16-bit register word of a motor driver.
 *
 * Its attributes "module" and "type" name the register-table library
 * ("lib" + module + ".so") and the register family whose accessors
 * getRegister binds.
 */
class Register : public QLX::Resource
{
public:
  explicit Register(const QLX::Resource& resource) : QLX::Resource(resource) {}

  /**
   * \brief A new accessor factory for this register, from its "module" and
   * "type" attributes. The direction is not used.
   * \throws QLX::QLXException "Failed to open library:" + file name when the
   * library cannot be opened, or when module or type is anything but letters,
   * digits and '_'.
   */
  std::shared_ptr<CustomRegister> getRegister(QLX::Resource::PtrDir dir);
};

/**
 * \brief Binds the accessors of one register family, looked up by symbol
 * name in its register-table library, to one register resource.
 *
 * The callables hold the resource pointer, not the resource: the resource
 * must outlive them. They stay valid after the CustomRegister is gone, since
 * the library is never closed.
 */
class CustomRegister
{
public:
  /**
   * \brief Opens "lib" + module + ".so" on the platform loader's search path.
   * \throws QLX::QLXException "Failed to open library:" + file name.
   */
  CustomRegister(QLX::Resource* resource, const std::string& module, const std::string& type);

  /** \brief The getter type + "_get" + field, reading the read view. */
  template <typename T>
  std::function<T()> loadGetter(const std::string& field)
  {
    auto getter = reinterpret_cast<unsigned int (*)(QLX::Resource*)>(lookup(type_ + "_get" + field));
    QLX::Resource* resource = resource_;
    return [getter, resource]() -> T { return static_cast<T>(getter(resource)); };
  }

  /** \brief The setter type + "_set" + field, writing the write view. */
  template <typename T>
  std::function<void(T)> loadSetter(const std::string& field)
  {
    auto setter = reinterpret_cast<void (*)(QLX::Resource*, unsigned int)>(lookup(type_ + "_set" + field));
    QLX::Resource* resource = resource_;
    return [setter, resource](T value) { setter(resource, static_cast<unsigned int>(value)); };
  }

  /** \brief The register's clear accessor, type + "_clear". */
  std::function<void()> loadClear();

private:
  // The symbol's address.
  // \throws QLX::QLXException "Failed to locate function: " + symbol.
  void* lookup(const std::string& symbol);

  void* library_;
  std::string type_;
  QLX::Resource* resource_;
};

}  // namespace QLX_utils
}  // namespace QLX

#endif
