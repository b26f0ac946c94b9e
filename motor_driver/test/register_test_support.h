#ifndef MOTOR_DRIVER_TEST_REGISTER_TEST_SUPPORT_H
#define MOTOR_DRIVER_TEST_REGISTER_TEST_SUPPORT_H

// Small helpers of the register tests: a register-table library opened by
// path, and the big-endian word of a resource's view.

#include <quillex/QLXClient.h>

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace motor_driver_test
{
class Library
{
public:
  explicit Library(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
  {
    if (!handle_)
      throw std::runtime_error("cannot open " + path + ": " + ::dlerror());
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The symbol as a function of type F; throws when it is not exported.
  template <typename F>
  F function(const std::string& symbol) const
  {
    ::dlerror();
    void* address = ::dlsym(handle_, symbol.c_str());
    if (const char* error = ::dlerror())
      throw std::runtime_error("no symbol " + symbol + ": " + error);
    return reinterpret_cast<F>(address);
  }

private:
  void* handle_;
};

inline std::uint16_t word(const QLX::Resource& r, QLX::Resource::PtrDir dir)
{
  const auto* p = static_cast<const unsigned char*>(r.getPtr(dir));
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline void setWord(const QLX::Resource& r, QLX::Resource::PtrDir dir, std::uint16_t w)
{
  auto* p = static_cast<unsigned char*>(r.getPtr(dir));
  p[0] = static_cast<unsigned char>(w >> 8);
  p[1] = static_cast<unsigned char>(w);
}

// The text of the QLX::QLXException that f throws.
inline std::string thrownText(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const QLX::QLXException& e)
  {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace motor_driver_test

#endif
