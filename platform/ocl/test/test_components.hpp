// Components of the test package "ocl_test_components".
#ifndef OCL_TEST_COMPONENTS_HPP
#define OCL_TEST_COMPONENTS_HPP

#include <rtt/Port.hpp>
#include <rtt/TaskContext.hpp>

#include <atomic>
#include <stdexcept>

// Writes a value to "out" when its operation "emit" is called.
class TestSource : public RTT::TaskContext
{
public:
  explicit TestSource(const std::string& name) : RTT::TaskContext(name)
  {
    addPort("out", out_);
    addPort("outDouble", outDouble_);
    addOperation("emit", &TestSource::emit, this);
  }
  ~TestSource() override { stop(); }
  void emit(int value) { out_.write(value); }

private:
  RTT::OutputPort<int> out_;
  RTT::OutputPort<double> outDouble_;
};

// Counts wake-ups by its event port "in"; a negative sample makes its update
// hook throw.
class TestSink : public RTT::TaskContext
{
public:
  explicit TestSink(const std::string& name) : RTT::TaskContext(name)
  {
    addEventPort("in", in_);
    addPort("echo", echo_);
    addOperation("runs", &TestSink::runs, this);
  }
  ~TestSink() override { stop(); }
  int runs() const { return runs_.load(); }

protected:
  void updateHook() override
  {
    int v = 0;
    in_.read(v);
    ++runs_;
    echo_.write(v);
    if (v < 0)
      throw std::runtime_error("negative sample");
  }

private:
  RTT::InputPort<int> in_;
  RTT::OutputPort<int> echo_;
  std::atomic<int> runs_{ 0 };
};

#endif
