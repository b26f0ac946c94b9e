#include <qlxrelay/relay.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qlxrelay
{
namespace
{
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 1 to 65535 in plain digits, without a sign or a leading zero.
bool portNumber(const std::string& text, unsigned long& port)
{
  // The cap of five characters keeps std::stoul far from overflow; a lone "0" fails here as a
  // leading zero.
  if (text.empty() || text.size() > 5 || text[0] == '0')
    return false;
  for (char c : text)
    if (!isDigit(c))
      return false;
  port = std::stoul(text);
  // Five digits still reach 99999, so the range is checked after conversion: "65536" fails here.
  return port >= 1 && port <= 65535;
}

// Four decimal numbers from 0 to 255, without leading zeros.
bool dottedQuad(const std::string& text)
{
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part)
  {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end]))
      ++end;
    if (end == at || end - at > 3 || (end - at > 1 && text[at] == '0') || std::stoi(text.substr(at, end - at)) > 255)
      return false;
    if (part < 3 && (end >= text.size() || text[end] != '.'))
      return false;
    at = end + 1;
    if (part == 3 && end != text.size())
      return false;
  }
  return true;
}

// A host or interface name: a letter, then letters, digits, '.', '_' and '-'.
bool hostName(const std::string& text)
{
  if (text.empty() || !isLetter(text[0]))
    return false;
  for (char c : text)
    if (!isLetter(c) && !isDigit(c) && c != '.' && c != '_' && c != '-')
      return false;
  return true;
}

// Tests only the shape of a bracketed IPv6 literal (hex digits, ':' and '.') so that it can be
// refused with a message of its own; the address itself is not checked.
bool bracketedIpv6(const std::string& text)
{
  // The shortest text accepted is four characters, such as "[::]".
  if (text.size() < 4 || text.front() != '[' || text.back() != ']')
    return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i)
  {
    const char c = text[i];
    if (!isDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.')
      return false;
  }
  return true;
}

// The first IPv4 address of a host name in dotted decimal; empty when it has none.
std::string ipv4AddressOf(const std::string& name)
{
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // AF_INET keeps the results to IPv4, and only the first result is used.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return "";
  char text[INET_ADDRSTRLEN] = "";
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The address is turned into text before freeaddrinfo releases the list that it points into.
  const bool written = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
  ::freeaddrinfo(found);
  return written ? text : "";
}

const char* const kForms =
    "tcp://ADDRESS:PORT (ADDRESS an IPv4 address or a host name; to publish, also * or an interface name) or "
    "ipc://PATH";
}  // namespace

// Returns empty when the endpoint suits the use, else a message that quotes it. A given
// zmqEndpoint first receives the endpoint unchanged, so it holds a usable value on every path; it
// is rewritten only when binding to a resolved host name.
std::string endpointProblem(const std::string& endpoint, EndpointUse use, std::string* zmqEndpoint)
{
  if (zmqEndpoint)
    *zmqEndpoint = endpoint;
  const std::string tcp = "tcp://", ipc = "ipc://";
  if (endpoint.compare(0, ipc.size(), ipc) == 0)
  {
    if (endpoint.size() == ipc.size() || endpoint.substr(ipc.size()) == "*")
      return "'" + endpoint + "' names no socket path (ZeroMQ would choose one): give ipc://PATH";
    return "";
  }
  if (endpoint.compare(0, tcp.size(), tcp) != 0)
    return "'" + endpoint + "' is not an endpoint the relays take; they take " + kForms;
  const std::size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos || colon < tcp.size())
    return "'" + endpoint + "' has no port (tcp://ADDRESS:PORT)";
  const std::string host = endpoint.substr(tcp.size(), colon - tcp.size());
  const std::string port = endpoint.substr(colon + 1);
  unsigned long number = 0;
  if (!portNumber(port, number))
    return "the port '" + port + "' of '" + endpoint +
           "' is not a number from 1 to 65535 (ZeroMQ would take another port, or one of its own choice)";
  // '*' stands for every interface, so it is accepted only for binding.
  if (host == "*")
  {
    if (use == EndpointUse::Bind)
      return "";
    return "'" + endpoint + "' names no publisher: give its IPv4 address or host name in place of *";
  }
  if (dottedQuad(host))
    return "";
  if (bracketedIpv6(host))
    return "the address '" + host + "' of '" + endpoint +
           "' is an IPv6 address; the relays take IPv4 addresses and host names";
  // Dotted quads and bracketed IPv6 are handled before this point, so any host left that starts
  // with a digit fails here.
  if (!hostName(host))
    return "the address '" + host + "' of '" + endpoint + "' is not an IPv4 address in dotted decimal or a host name" +
           (use == EndpointUse::Bind ? ", * or an interface name" : "");
  // ZeroMQ binds to interface names and connects to host names.
  if (use == EndpointUse::Bind && ::if_nametoindex(host.c_str()) != 0)
    return "";
  // For connecting, the lookup is only a check: the endpoint handed on keeps the name.
  const std::string address = ipv4AddressOf(host);
  if (address.empty())
    return "the host name '" + host + "' of '" + endpoint + "' does not resolve to an IPv4 address" +
           (use == EndpointUse::Bind ? " and names no interface" : "");
  if (zmqEndpoint && use == EndpointUse::Bind)
    *zmqEndpoint = tcp + address + ":" + port;
  return "";
}

std::string boundEndpointProblem(const std::string& asked, const std::string& bound)
{
  const std::string tcp = "tcp://";
  const bool tcpAsked = asked.compare(0, tcp.size(), tcp) == 0;
  if (tcpAsked && bound.compare(0, tcp.size(), tcp) == 0)
  {
    // The address may read otherwise ("*" binds 0.0.0.0, a name its address); the port may not.
    if (asked.substr(asked.rfind(':')) == bound.substr(bound.rfind(':')))
      return "";
  }
  else if (asked == bound)
    return "";
  return "ZeroMQ listens on '" + bound + "', not on '" + asked + "'";
}

// Two frames: the topic is flagged sndmore, so ZeroMQ delivers both frames or neither.
void sendMessage(zmq::socket_t& socket, const std::string& topic, const std::string& payload)
{
  socket.send(zmq::buffer(topic), zmq::send_flags::sndmore);
  socket.send(zmq::buffer(payload), zmq::send_flags::none);
}

// Returns false only when the first frame fails, and frames then stays 0. A one-frame message
// leaves payload untouched with frames at 1. Frames after the second are read into a scratch
// message and dropped but still counted, so a three-frame message gives frames 3.
bool receiveMessage(zmq::socket_t& socket, zmq::message_t& topic, zmq::message_t& payload, int& frames)
{
  frames = 0;
  if (!socket.recv(topic, zmq::recv_flags::none))
    return false;
  frames = 1;
  // The rest of a message is already here once its first frame is.
  bool more = topic.more();
  if (more)
  {
    // A failed second receive still reports a message, with frames at 1 for the caller to judge.
    if (!socket.recv(payload, zmq::recv_flags::none))
      return true;
    frames = 2;
    more = payload.more();
  }
  zmq::message_t extra;
  while (more && socket.recv(extra, zmq::recv_flags::none))
  {
    ++frames;
    more = extra.more();
  }
  return true;
}

}  // namespace qlxrelay
