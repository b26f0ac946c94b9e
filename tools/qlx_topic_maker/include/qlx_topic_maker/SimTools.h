#ifndef QLX_TOPIC_MAKER_SIM_TOOLS_H
#define QLX_TOPIC_MAKER_SIM_TOOLS_H

#include <string>

namespace QLX
{
class QLXClient;
}

class SimTools
{
public:
  // Creates the shared-memory topics of every schedule file that the remap
  // configuration named by the description's schedule_topic_creator_file
  // element lists. True when all were created, or when the description has
  // no such element; false at the first failure (topics created before it
  // stay), a file that cannot be read, a group or entry that is no map and a
  // malformed topic name included (groups and entries are checked before
  // any topic is made). Exceptions of the transport and of the YAML reader
  // pass through.
  static bool createSharedMemoryTopics(QLX::QLXClient* client, const std::string& robotDescription);
};

#endif
