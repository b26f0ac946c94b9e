// libFuzzer target over the core's request handling: an input that starts
// with "POST " is a connection's bytes (HTTP header and body), fed to the
// request reader in two pieces; any other input is a request body. Whatever
// the reader accepts goes through the checks and the method registry of a
// real registry with small caps; every body the check lets through is also
// parsed by the XML-RPC library as a call, whatever method it names, since
// that parser is what the check stands in front of. Run with the dictionary
// fuzz/xmlrpc.dict and the seeds of fuzz/corpus (every value type the
// library knows).
#include "core_registry.h"
#include "core_service.h"
#include "http_request.h"
#include "request_check.h"

#include <xmlrpc-c/base.h>
#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
QLX::CoreRegistry* registry = nullptr;
QLX::CoreService* service = nullptr;

void removeObjects()
{
  if (registry)
    registry->removeAll();
}

void handleBody(const std::string& body)
{
  service->handle(body);
  if (!QLX::checkRequest(body).problem.empty())
    return;
  std::string method;
  xmlrpc_c::paramList params;
  try
  {
    xmlrpc_c::xml::parseCall(body, &method, &params);
  }
  catch (const std::exception&)
  {
    // A fault of the parser's own: what a client would get back.
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  QLX::CoreLimits limits;
  limits.maxResources = 64;
  limits.maxTotalBytes = 1u << 20;
  limits.maxResourceSize = 4096;
  const char* prefix = std::getenv("QLX_FUZZ_PREFIX");
  registry = new QLX::CoreRegistry(prefix && *prefix ? prefix : "qlxfuzz-" + std::to_string(::getpid()), limits);
  registry->claimPrefix();
  std::atexit(removeObjects);
  xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, limits.maxRequestBytes());
  service = new QLX::CoreService(*registry, limits, *new QLX::RefusalLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.compare(0, 5, "POST ") != 0)
  {
    handleBody(input);
    return 0;
  }
  QLX::HttpRequestReader reader(service->limits().maxRequestBytes());
  std::size_t half = size / 2;
  std::size_t used = reader.feed(input.data(), half);
  if (used == half)
    reader.feed(input.data() + half, size - half);
  reader.takeContinue();
  if (reader.state() == QLX::HttpRequestReader::State::Done)
    handleBody(reader.body());
  return 0;
}
