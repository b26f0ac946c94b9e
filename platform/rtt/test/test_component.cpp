// A component library for the loader tests: adds one to every sample.
#include <rtt/Component.hpp>
#include <rtt/Port.hpp>

class EchoComponent : public RTT::TaskContext
{
public:
  explicit EchoComponent(const std::string& name) : RTT::TaskContext(name)
  {
    addEventPort("in", in_).doc("samples to echo");
    addPort("out", out_).doc("each sample plus one");
  }
  ~EchoComponent() override { stop(); }

protected:
  void updateHook() override
  {
    int v = 0;
    while (in_.read(v, false) == RTT::NewData)
      out_.write(v + 1);
  }

private:
  RTT::InputPort<int> in_;
  RTT::OutputPort<int> out_;
};

ORO_CREATE_COMPONENT(EchoComponent)
