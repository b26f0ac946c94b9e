#ifndef QUILLEX_CORE_SERVER_H
#define QUILLEX_CORE_SERVER_H

// The core's HTTP side. One thread reads requests and writes answers on
// every connection without blocking, so idle and slow connections cost a
// socket each and hold nobody up; a few workers run complete requests.
// Each connection carries one request: it has the request time limit to
// send it whole and again to read the answer. Past the connection bound the
// oldest connection still sending its request is dropped.

#include "core_service.h"

#include <chrono>
#include <cstddef>

namespace QLX
{
struct ServerOptions
{
  std::chrono::milliseconds requestTimeout{ 10000 };
  std::size_t maxConnections = 256;
  std::size_t workers = 4;
  // Answers waiting to be read by their clients, in bytes; past it a new
  // answer becomes a "busy" fault (one answer is always let through).
  std::size_t maxPendingAnswerBytes = std::size_t(256) << 20;
};

// Serves on a listening socket until the process ends; throws
// std::runtime_error when it cannot run at all.
void serve(int listenFd, const CoreService& service, const ServerOptions& options);

}  // namespace QLX

#endif
