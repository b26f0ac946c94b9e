#ifndef QUILLEX_PROTOCOL_H
#define QUILLEX_PROTOCOL_H

// What client and core agree on: method names, the wire form of a resource
// description, element types and how resource names become object names.

#include <quillex/QLXClient.h>

#include <xmlrpc-c/base.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QLX
{
namespace protocol
{
constexpr const char* kPing = "qlx.ping";
constexpr const char* kCreate = "qlx.createResource";
constexpr const char* kInfo = "qlx.getResourceInfo";
constexpr const char* kSetAbstractInfo = "qlx.setAbstractInfo";
constexpr const char* kList = "qlx.listResources";

// What qlx.ping answers, so that another XML-RPC server is not taken for a core.
constexpr const char* kPingAnswer = "QLXCore";

// Fault codes of the core's refusals.
constexpr int kFaultExists = 1;
constexpr int kFaultNotFound = 2;
constexpr int kFaultInvalid = 3;
constexpr int kFaultSystem = 4;
// Over one of the core's caps (a field's size, the number of resources, the
// bytes stored) or the core is too busy to answer now.
constexpr int kFaultLimit = 5;

// Longest resource name the core accepts by default, in bytes.
constexpr std::size_t kMaxNameLength = 200;

// Largest answer a client accepts, in bytes; the core refuses caps that
// would let an answer grow past it.
constexpr std::size_t kMaxAnswerBytes = std::size_t(1) << 30;

// Bytes of one element of a type name, 0 for an unknown type.
std::size_t elementSize(const std::string& type);

// Empty when the name is acceptable, else why not.
std::string nameProblem(const std::string& name, std::size_t maxLength = kMaxNameLength);

// Empty when XML-RPC can carry the text (valid UTF-8, no control character
// that XML forbids), else why not.
std::string textProblem(const std::string& text);

// True for a server prefix: 1 to 32 of [A-Za-z0-9-].
bool validPrefix(const std::string& prefix);

// Every byte outside [A-Za-z0-9_-] becomes "%XX" (upper-case hex), except
// "/", which becomes "."; the result never contains "/" and is never "." or
// "..", and distinct names give distinct results.
std::string encodeName(const std::string& name);

// "/" + prefix + "." + encodeName(name).
std::string objectName(const std::string& prefix, const std::string& name);

// True for a name that shm_open takes as one entry of the shared-memory
// folder: "/" then 1 to 255 bytes without "/" or NUL, not "." or "..".
bool validObjectName(const std::string& objectName);

xmlrpc_c::value toValue(const ResourceInfo& info);

using ResourceSnapshot = std::vector<std::shared_ptr<const ResourceInfo>>;
// The XML-RPC answer to kList, written directly: the same array of the same
// structs as toValue gives, without building the library's value tree.
// listAnswerSize is the exact number of bytes appendListAnswer appends, so
// that the answer's memory is known before any is taken.
std::size_t listAnswerSize(const ResourceSnapshot& resources);
void appendListAnswer(std::string& out, const ResourceSnapshot& resources);
// Throws QLXException for a malformed description.
ResourceInfo fromValue(const xmlrpc_c::value& value);

}  // namespace protocol
}  // namespace QLX

#endif
