/*
 * Makes the baselines' shared-memory fields and moves values through them. sharedMoves and
 * sharedValues keep one instance per key in file-scope maps. An instance is built on a key's first
 * call and returned by later ones, so only the first call's counts take effect.
 * releaseSharedFields drops every instance.
 */
#include "shared_moves.h"

#include <cstring>
#include <map>

namespace loop_benchmark
{
namespace
{
std::map<std::string, std::unique_ptr<SharedMoves>> g_sharedMoves;
std::map<std::string, std::unique_ptr<SharedValues>> g_sharedValues;
}  // namespace

SharedValues::SharedValues(int joints, const std::string& prefix) : client(QLX::localCoreUri()), factory(&client)
{
  for (int i = 0; i < joints; ++i)
    for (const char* field :
         { "position", "velocity", "effort", "positionCommand", "velocityCommand", "effortCommand" })
    {
      // Fields whose name contains Command become writes and the others reads: six per joint.
      auto v = factory.makeVariable<double>(prefix + "/joint_" + std::to_string(i) + "/" + field);
      (std::strstr(field, "Command") ? commands : states).push_back(v);
    }
}

void SharedValues::move(double value)
{
  double sum = 0.0;
  for (auto& s : states)
    sum += s->get();
  for (auto& c : commands)
    c->set(value + sum * 1e-12, false);
}

SharedMoves::SharedMoves(const MoveCounts& counts, const std::string& prefix)
  : client(QLX::localCoreUri()), factory(&client)
{
  // One counter across all instances gives each its own path, such as prefix/0 and then prefix/1.
  static int instance = 0;
  const std::string path = prefix + "/" + std::to_string(instance++);
  floats.make(factory, path + "/float", counts.floatReads, counts.floatWrites);
  shorts.make(factory, path + "/short", counts.shortReads, 0);
  doubles.make(factory, path + "/double", counts.doubleReads, counts.doubleWrites);
}

SharedMoves& sharedMoves(const MoveCounts& counts, const std::string& prefix)
{
  auto& moves = g_sharedMoves[prefix];
  if (!moves)
    moves = std::make_unique<SharedMoves>(counts, prefix);
  return *moves;
}

SharedValues& sharedValues(int joints, const std::string& name)
{
  auto& values = g_sharedValues[name];
  if (!values)
    values = std::make_unique<SharedValues>(joints, "/bench/" + name);
  return *values;
}

void releaseSharedFields()
{
  g_sharedMoves.clear();
  g_sharedValues.clear();
}

// 4095 goes to 4096, and 4096 goes back to 1.
double nextValue(double v) { return v >= 4096.0 ? 1.0 : v + 1.0; }

}  // namespace loop_benchmark
