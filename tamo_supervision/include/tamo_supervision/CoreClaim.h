#ifndef TAMO_SUPERVISION_CORE_CLAIM_H
#define TAMO_SUPERVISION_CORE_CLAIM_H

#include <quillex/QLXClient.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tamo_supervision
{
/** \brief Refusal of a claim that another process holds; what() names the
 *  holder. */
class CoreClaimHeld : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

/** \brief An exclusive claim of one role on a QLXCore ("loop": the control
 *  loop, "simulator": the simulation bridge), held while the object lives.
 *
 * The claim is a record in the core's resource "/claim/<role>" (128 bytes,
 * in this machine's byte order): one 64-bit word with the holder's pid and
 * its start time from /proc (so that a process that reused the pid is not
 * taken for the holder), taken and given up by an atomic compare-and-swap,
 * then the holder's program and host names, for the refusal's message. A
 * holder that no longer runs (killed, or a zombie) holds nothing: its claim
 * is taken over. A word of 0 is free.
 *
 * The claim needs no ROS: a program takes it before its ROS node registers,
 * since registering a node of a name in use already shuts the other down.
 */
class CoreClaim
{
public:
  /** \throw CoreClaimHeld when a process that still runs holds the role
   *         (this one included); QLX::QLXException when the resource exists
   *         but is no claim record; the transport's error when the core does
   *         not answer. */
  CoreClaim(const QLX::QLXClient& client, const std::string& role);
  /** \brief Gives the claim up. */
  ~CoreClaim();
  CoreClaim(const CoreClaim&) = delete;
  CoreClaim& operator=(const CoreClaim&) = delete;

  /** \brief "/claim/<role>". */
  static std::string resourceName(const std::string& role);
  /** \brief Whether a resource is a claim record: a record of one core, which
   *  a copy into another core would turn into a false claim there. */
  static bool isClaimRecord(const std::string& resource) { return resource.rfind(kPrefix, 0) == 0; }

private:
  static constexpr const char* kPrefix = "/claim/";

  QLX::Resource resource_;
  std::uint64_t owner_ = 0;
};

}  // namespace tamo_supervision

#endif
