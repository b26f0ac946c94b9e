#ifndef QUILLEX_CORE_SERVER_H
#define QUILLEX_CORE_SERVER_H

// The core's HTTP side. One thread reads requests and writes answers on
// every connection without blocking, so idle and slow connections cost a
// socket each and hold nobody up; a few workers run complete requests, and
// one more writes listings, one at a time, so that no ping or other small
// call waits behind a listing. Each connection carries one request: it has
// the request time limit to send it whole and again to read the answer.
//
// Connections: a request that arrives with its connection is read as soon
// as the connection is taken in. At the connection bound, or out of file
// descriptors, one connection is closed to make room: one that has its
// answer and only lingers, else the oldest that has not sent its whole
// request, else the one that has been reading its answer longest. At most a
// quarter of the bound wait for or read a listing; past that a listing is
// answered at once with a "busy" fault. A client that closes its connection
// while its listing waits gives the listing up.
//
// Answers' memory: a listing is written only once its exact size fits, with
// the listings still held for their clients, within ServerOptions::
// listingBytes (until then its worker waits), and its bytes are freed before
// they count as free again; other answers of more than
// kAlwaysSentAnswerBytes wait to be read within maxPendingAnswerBytes
// together, past which such an answer becomes a "busy" fault; answers of at
// most kAlwaysSentAnswerBytes (pings, faults) always go.

#include "core_service.h"

#include <chrono>
#include <cstddef>

namespace QLX
{
// Answers this small are never held back: a ping's, a fault's.
constexpr std::size_t kAlwaysSentAnswerBytes = 4096;

struct ServerOptions
{
  std::chrono::milliseconds requestTimeout{ 10000 };
  std::size_t maxConnections = 256;
  std::size_t workers = 4;
  // Listings being written or waiting to be read, in bytes together (HTTP
  // headers included); at least the largest listing the caps allow
  // (CoreLimits::maxAnswerBytes()), which QLXCore gives it.
  std::size_t listingBytes = std::size_t(256) << 20;
  // Other answers of more than kAlwaysSentAnswerBytes waiting to be read, in
  // bytes together; past it a new one becomes a "busy" fault (one answer is
  // always let through).
  std::size_t maxPendingAnswerBytes = std::size_t(64) << 20;

  // Connections that may wait for or read a listing at once.
  std::size_t maxListingConnections() const { return maxConnections / 4 > 0 ? maxConnections / 4 : 1; }
};

// Serves on a listening socket until the process ends; throws
// std::runtime_error when it cannot run at all.
void serve(int listenFd, const CoreService& service, const ServerOptions& options);

}  // namespace QLX

#endif
