/*
 * Sets up and tears down what both relay endpoints share. The constructor makes the local client
 * and refuses a core that does not answer before any ZeroMQ context exists. The destructor first
 * disconnects and closes the socket, then unmaps every mapped file using the size recorded under
 * its name.
 */
#include <qlx_relay/QlxRelayInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <tamo_supervision/CoreClaim.h>

#include <algorithm>

#include <sys/mman.h>

namespace qlx_utils
{
QlxRelayInterface::QlxRelayInterface(const std::string& localQlxUri, const std::string& zmqUri,
                                     const std::string& zmqTopic)
  : zmqTopic_(zmqTopic), zmqUri_(zmqUri), localQlxUri_(localQlxUri), messageCount_(0)
{
  localClient_ = std::make_shared<QLX::QLXClient>(localQlxUri_);
  // The check comes before the context is made, so a dead core throws without leaving an I/O
  // thread behind.
  if (!localClient_->alive())
    throw QLX::QLXException("QLXCore is not running!");
  context_ = std::make_shared<zmq::context_t>(1);
}

void QlxRelayInterface::leaveOutClaimRecords(std::vector<QLX::ResourceInfo>& infos, std::vector<std::string>& names)
{
  auto claim = [](const std::string& name) { return tamo_supervision::CoreClaim::isClaimRecord(name); };
  // Both lists are filtered with the same predicate, so neither keeps a claim record.
  infos.erase(std::remove_if(infos.begin(), infos.end(), [&](const QLX::ResourceInfo& i) { return claim(i.name); }),
              infos.end());
  names.erase(std::remove_if(names.begin(), names.end(), claim), names.end());
}

QlxRelayInterface::~QlxRelayInterface()
{
  // A socket already closed, as the publisher's destructor does, has a null handle and is skipped
  // here.
  if (socket_ && socket_->handle() != nullptr)
  {
    try
    {
      socket_->disconnect(zmqUri_);
    }
    catch (const zmq::error_t&)
    {
      // Not connected to it (never connected, or bound instead): close anyway.
    }
    socket_->close();
  }
  for (const auto& file : mappedFiles_)
  {
    // munmap needs the mapped length, so a file with no recorded size is only logged, not
    // unmapped.
    auto size = fileSizes_.find(file.first);
    if (size != fileSizes_.end())
      ::munmap(file.second, size->second);
    else
      KelvoCommonLogging::Logger::log("orvane.QlxRelayInterface.Destructor", KelvoCommonLogging::WARN,
                                      "Shared memory file " + file.first +
                                          " is not contained in the file map and will not be munmap'd.");
  }
}

}  // namespace qlx_utils
