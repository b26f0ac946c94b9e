#ifndef HARDWARE_INTERFACE_HARDWARE_INTERFACE_H
#define HARDWARE_INTERFACE_HARDWARE_INTERFACE_H

#include <set>
#include <string>

namespace hardware_interface
{
// Base of every interface that controllers can request. Keeps the names of the
// resources claimed through it since the last clearClaims().
class HardwareInterface
{
public:
  virtual ~HardwareInterface() = default;

  void claim(const std::string& resource) { claims_.insert(resource); }
  std::set<std::string> getClaims() const { return claims_; }
  void clearClaims() { claims_.clear(); }

private:
  std::set<std::string> claims_;
};

}  // namespace hardware_interface

#endif
