/*
 * Turns one XML-RPC request body into the core's answer. reply checks the body's size, then
 * checkRequest's verdict, then that the method is one of the five the core serves; a sound
 * parameterless listing call is only flagged, and anything else runs through the xmlrpc-c
 * registry. Each method object holds the shared CoreRegistry, and answer turns the registry's
 * refusals into faults. handle writes a flagged listing out at once from a snapshot. RefusalLog,
 * shared behind its mutex, folds refused requests into at most one stderr line a second.
 */
#include "core_service.h"

#include "protocol.h"
#include "request_check.h"

#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include <cstdio>

namespace QLX
{
namespace
{
// Runs one registry operation; a refusal becomes an XML-RPC fault.
template <typename F>
void answer(xmlrpc_c::value* result, F&& operation)
{
  // Only CoreRefusal is caught here; any other exception passes on to whoever called the method.
  try
  {
    *result = operation();
  }
  catch (const CoreRefusal& e)
  {
    // The refusal's own code becomes the fault code, so a client can tell one refusal from
    // another.
    throw xmlrpc_c::fault(e.what(), static_cast<xmlrpc_c::fault::code_t>(e.code()));
  }
}

class PingMethod : public xmlrpc_c::method
{
public:
  // In xmlrpc-c signature notation: a string result and no parameters.
  PingMethod() { _signature = "s:"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    // verifyEnd(0) turns any parameter at all into an error.
    params.verifyEnd(0);
    *result = xmlrpc_c::value_string(protocol::kPingAnswer);
  }
};

class CreateMethod : public xmlrpc_c::method
{
public:
  // A struct result from name, type, offset, size, byte order and description, in that order.
  explicit CreateMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:ssiiss"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    std::string type = params.getString(1);
    int offset = params.getInt(2);
    int size = params.getInt(3);
    std::string byteOrder = params.getString(4);
    std::string description = params.getString(5);
    // Extra parameters are refused only after all six have been read with their types checked.
    params.verifyEnd(6);
    // The registry call runs inside answer, so a refused create reaches the client as a fault with
    // the refusal's code.
    answer(result,
           [&] { return protocol::toValue(registry_.create(name, type, offset, size, byteOrder, description)); });
  }

private:
  CoreRegistry& registry_;
};

class InfoMethod : public xmlrpc_c::method
{
public:
  explicit InfoMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:s"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    params.verifyEnd(1);
    answer(result, [&] { return protocol::toValue(registry_.info(name)); });
  }

private:
  CoreRegistry& registry_;
};

class SetAbstractInfoMethod : public xmlrpc_c::method
{
public:
  explicit SetAbstractInfoMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:sss"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    std::string key = params.getString(1);
    std::string value = params.getString(2);
    params.verifyEnd(3);
    answer(result, [&] { return protocol::toValue(registry_.setAbstractInfo(name, key, value)); });
  }

private:
  CoreRegistry& registry_;
};

class ListMethod : public xmlrpc_c::method
{
public:
  explicit ListMethod(CoreRegistry& registry) : registry_(registry) { _signature = "A:"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    params.verifyEnd(0);
    // reply diverts the parameterless list call before processCall, so through reply this method
    // sees only calls that carry parameters.
    answer(result, [&] {
      std::vector<xmlrpc_c::value> items;
      for (const auto& info : registry_.snapshot())
        items.push_back(protocol::toValue(*info));
      return xmlrpc_c::value_array(items);
    });
  }

private:
  CoreRegistry& registry_;
};

// Exact match against the five protocol names; every other name, system methods included, is
// rejected.
bool servedMethod(const std::string& name)
{
  for (const char* m :
       { protocol::kPing, protocol::kCreate, protocol::kInfo, protocol::kSetAbstractInfo, protocol::kList })
    if (name == m)
      return true;
  return false;
}
}  // namespace

// Counts the refusal and keeps only the latest reason; the line may go out at once if the last one
// is a second old.
void RefusalLog::note(const std::string& why)
{
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  latest_ = why;
  reportLocked(std::chrono::steady_clock::now());
}

void RefusalLog::flush()
{
  std::lock_guard<std::mutex> lock(mutex_);
  reportLocked(std::chrono::steady_clock::now());
}

void RefusalLog::reportLocked(std::chrono::steady_clock::time_point now)
{
  // When nothing is counted, or the last line is under a second old, the count keeps growing; the
  // next note or flush after that second reports it.
  if (count_ == 0 || now - last_ < std::chrono::seconds(1))
    return;
  std::fprintf(stderr, "QLXCore: refused %zu request%s since the last report; the latest: %s\n", count_,
               count_ == 1 ? "" : "s", latest_.c_str());
  std::fflush(stderr);
  // Count and time are reset only after printing, so each line covers exactly the refusals since
  // the one before.
  count_ = 0;
  last_ = now;
}

CoreService::CoreService(CoreRegistry& registry, const CoreLimits& limits, RefusalLog& log)
  : registry_(registry), limits_(limits), log_(log)
{
  // All five method objects share the one CoreRegistry reference.
  methods_.addMethod(protocol::kPing, new PingMethod);
  methods_.addMethod(protocol::kCreate, new CreateMethod(registry));
  methods_.addMethod(protocol::kInfo, new InfoMethod(registry));
  methods_.addMethod(protocol::kSetAbstractInfo, new SetAbstractInfoMethod(registry));
  methods_.addMethod(protocol::kList, new ListMethod(registry));
}

// The library's own response generator builds the fault, so it is a well-formed XML-RPC fault
// response.
std::string CoreService::fault(const std::string& text, int code)
{
  std::string xml;
  xmlrpc_c::xml::generateResponse(
      xmlrpc_c::rpcOutcome(xmlrpc_c::fault(text, static_cast<xmlrpc_c::fault::code_t>(code))), &xml);
  return xml;
}

CoreService::Reply CoreService::reply(const std::string& body) const
{
  Reply out;
  // The size is checked before any parsing; with a limit of 1000, a 1500-byte body is answered
  // "body of 1500 bytes is larger than the limit of 1000".
  if (body.size() > limits_.maxRequestBytes())
  {
    std::string why = "request refused: body of " + std::to_string(body.size()) +
                      " bytes is larger than the limit of " + std::to_string(limits_.maxRequestBytes());
    log_.note(why);
    out.xml = fault(why, protocol::kFaultInvalid);
    return out;
  }
  // A non-empty problem means checkRequest refused the body.
  RequestCheck check = checkRequest(body);
  if (!check.problem.empty())
  {
    std::string why = "request refused: " + check.problem;
    log_.note(why);
    out.xml = fault(why, protocol::kFaultInvalid);
    return out;
  }
  // Only the core's own methods: no system.multicall to multiply one request.
  if (!servedMethod(check.method))
  {
    // The name is cut to 100 characters so a long one cannot swell the fault; unknown methods are
    // answered but not logged as refusals.
    std::string shown = check.method.substr(0, 100);
    out.xml = fault("no such method '" + shown + "'", XMLRPC_NO_SUCH_METHOD_ERROR);
    return out;
  }
  // The listing is written directly, by whoever answers: a full core's would
  // take the library seconds and several times its size in memory.
  if (check.method == protocol::kList && check.params == 0)
  {
    // xml stays empty; the caller writes the listing from snapshot().
    out.listing = true;
    return out;
  }
  try
  {
    // processCall writes the answer into out.xml; a library exception instead becomes a system
    // fault below.
    methods_.processCall(body, &out.xml);
  }
  catch (const std::exception& e)
  {
    out.xml = fault(std::string("request failed: ") + e.what(), protocol::kFaultSystem);
  }
  return out;
}

std::string CoreService::handle(const std::string& body) const
{
  Reply r = reply(body);
  if (!r.listing)
    return r.xml;
  protocol::ResourceSnapshot resources = snapshot();
  std::string xml;
  // Reserving the exact size means appendListAnswer never reallocates the string.
  xml.reserve(protocol::listAnswerSize(resources));
  protocol::appendListAnswer(xml, resources);
  return xml;
}

}  // namespace QLX
