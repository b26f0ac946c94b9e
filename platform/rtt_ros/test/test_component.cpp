/*
 * Component type RosTestComponent, with one event port "in" and no hooks of its own, loaded by the
 * import test.
 */
#include <rtt/Component.hpp>
#include <rtt/Port.hpp>

class RosTestComponent : public RTT::TaskContext
{
public:
  explicit RosTestComponent(const std::string& name) : RTT::TaskContext(name) { addEventPort("in", in_); }

private:
  RTT::InputPort<int> in_;
};

ORO_CREATE_COMPONENT(RosTestComponent)
