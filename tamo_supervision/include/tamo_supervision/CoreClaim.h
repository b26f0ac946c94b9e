#ifndef TAMO_SUPERVISION_CORE_CLAIM_H
#define TAMO_SUPERVISION_CORE_CLAIM_H

#include <quillex/QLXClient.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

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
 *  loop, "simulator": the simulation bridge), held while the object lives,
 *  whatever host, container or PID namespace the holder runs in.
 *
 * The claim is a record in the core's resource "/claim/<role>" (128 bytes,
 * in this machine's byte order; the layout is in CoreClaim.cpp). Its first
 * word holds the holder's random token and a renewal count and changes only
 * by atomic compare-and-swap: taken when free or left, counted up by the
 * holder, set free by the holder. No writer overwrites another's claim. The
 * holder's pid, start time, boot id, PID and time namespaces, program and
 * host names follow it.
 *
 * The claim is a lease: a thread of the holder renews it every kRenewPeriod
 * (on the steady clock, away from any real-time thread), counting the first
 * word up and stamping the record with CLOCK_MONOTONIC. A claimant judges a
 * holder
 * - on the same boot and in the same PID namespace (its /proc shows the
 *   holder's): at once by pid and start time; a holder that no longer runs
 *   (killed, or a zombie) holds nothing, and one that runs always holds;
 * - elsewhere (another PID namespace or container, another boot): by the
 *   lease. It watches the first word: a renewal holds the claim, and a word
 *   unchanged for kLeaseBound is left. Where the stamp is comparable (same
 *   boot and time namespace) the watch ends kLeaseBound after the last
 *   renewal; otherwise it lasts kLeaseBound.
 * So a holder that crashed is replaced within kLeaseBound. One that was
 * stopped for longer (SIGSTOP, a debugger) may be replaced from elsewhere;
 * it then finds its claim lost at its next renewal (lost()) and renews no
 * more.
 *
 * The claim needs no ROS: a program takes it before its ROS node registers,
 * since registering a node of a name in use already shuts the other down.
 */
class CoreClaim
{
public:
  static constexpr std::chrono::milliseconds kRenewPeriod{ 250 };
  static constexpr std::chrono::milliseconds kLeaseBound{ 3000 };

  /** \brief Takes the claim; may wait up to kLeaseBound for a holder judged
   *  by the lease, and gives up when ProgramStop::requested().
   *  \throw CoreClaimHeld when a process that runs holds the role (this one
   *         included); QLX::QLXException when the resource exists but is no
   *         claim record; std::runtime_error when a stop was requested while
   *         it waited; the transport's error when the core does not answer. */
  CoreClaim(const QLX::QLXClient& client, const std::string& role);
  /** \brief Stops renewing and gives the claim up, unless it was lost. */
  ~CoreClaim();
  CoreClaim(const CoreClaim&) = delete;
  CoreClaim& operator=(const CoreClaim&) = delete;

  /** \brief True once a renewal found the claim taken by another process
   *  (this one had not renewed it for kLeaseBound). */
  bool lost() const { return lost_.load(std::memory_order_acquire); }

  /** \brief Whether a process holds the role on the client's core, as far
   *  as one look tells: false when the record is missing or free, or when
   *  its holder runs where this process can see it (same boot and PID
   *  namespace) and has ended; true otherwise (a holder elsewhere counts as
   *  holding: only a claimant watches its lease).
   *  \throw QLX::QLXException when the resource is no claim record; the
   *         transport's error when the core does not answer. */
  static bool held(const QLX::QLXClient& client, const std::string& role);
  /** \brief "/claim/<role>". */
  static std::string resourceName(const std::string& role);
  /** \brief Whether a resource is a claim record: a record of one core, which
   *  a copy into another core would turn into a false claim there. */
  static bool isClaimRecord(const std::string& resource) { return resource.rfind(kPrefix, 0) == 0; }

private:
  static constexpr const char* kPrefix = "/claim/";

  void renew();

  QLX::Resource resource_;
  std::string name_;  // "the loop claim /claim/loop of the QLXCore at ..."
  std::uint64_t token_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::atomic<bool> lost_{ false };
  std::thread renewer_;
};

}  // namespace tamo_supervision

#endif
