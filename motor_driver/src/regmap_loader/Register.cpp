#include <regmap_loader/Register.h>

#include <dlfcn.h>

namespace QLX
{
namespace QLX_utils
{
namespace
{
// Module and type come from attributes that any client of the core may set:
// only plain names, so that a module can never become a path.
bool plainName(const std::string& name)
{
  if (name.empty())
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}
}  // namespace

std::shared_ptr<CustomRegister> Register::getRegister(QLX::Resource::PtrDir)
{
  const std::string module = getAbstractInfo("module");
  const std::string type = getAbstractInfo("type");
  return std::make_shared<CustomRegister>(this, module, type);
}

CustomRegister::CustomRegister(QLX::Resource* resource, const std::string& module, const std::string& type)
  : library_(nullptr), type_(type), resource_(resource)
{
  const std::string file = "lib" + module + ".so";
  if (plainName(module) && plainName(type))
    library_ = ::dlopen(file.c_str(), RTLD_LAZY);
  if (!library_)
    throw QLX::QLXException("Failed to open library:" + file);
}

std::function<void()> CustomRegister::loadClear()
{
  auto clear = reinterpret_cast<void (*)(QLX::Resource*)>(lookup(type_ + "_clear"));
  QLX::Resource* resource = resource_;
  return [clear, resource]() { clear(resource); };
}

void* CustomRegister::lookup(const std::string& symbol)
{
  ::dlerror();
  void* address = ::dlsym(library_, symbol.c_str());
  if (::dlerror() != nullptr)
    throw QLX::QLXException("Failed to locate function: " + symbol);
  return address;
}

}  // namespace QLX_utils
}  // namespace QLX
