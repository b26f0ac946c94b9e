// Feeds bytes to the simulator's world as a robot description: what it does
// not refuse is built and stepped for half a simulated second, long enough
// for a slip in a mass or a moment to make the state diverge, with the
// physics engine's assertions live (this target is built without NDEBUG, as
// Debian builds the engine's library). An engine assertion, a sanitizer
// report or a hang is a find; a refusal, or a stop of a diverging world by
// name, is not.
#include <gazebo/common/Exception.hh>
#include <gazebo/physics/physics.hh>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace
{
// Steps of 1 ms: the sample's slips diverge within tens to hundreds of them.
constexpr unsigned kSteps = 500;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  gazebo::physics::WorldPtr world = gazebo::physics::create_world("fuzz");
  try
  {
    world->InsertModelUrdf(text);
    world->Step(kSteps);
  }
  catch (const std::exception&)
  {
    // A refusal or a diverged state: the host ends with its message and status 1.
  }
  world->Fini();
  return 0;
}
