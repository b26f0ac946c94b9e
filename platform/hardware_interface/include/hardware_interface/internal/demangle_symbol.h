#ifndef HARDWARE_INTERFACE_INTERNAL_DEMANGLE_SYMBOL_H
#define HARDWARE_INTERFACE_INTERNAL_DEMANGLE_SYMBOL_H

#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>

namespace hardware_interface
{
namespace internal
{
// Readable C++ name of a mangled type name; the mangled name when it cannot be demangled.
inline std::string demangleSymbol(const char* name)
{
  int status = 0;
  char* res = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || res == nullptr)
  {
    std::free(res);
    return name;
  }
  std::string out(res);
  std::free(res);
  return out;
}

template <class T>
inline std::string demangledTypeName()
{
  return demangleSymbol(typeid(T).name());
}

template <class T>
inline std::string demangledTypeName(const T& val)
{
  return demangleSymbol(typeid(val).name());
}

}  // namespace internal
}  // namespace hardware_interface

#endif
