// A model plug-in for the host's tests. Its SDF children:
//   <log>PATH</log>    lines "load <model> <rate>", "init", "reset <t>",
//                      "steps <n> <t>" (at destruction) are appended there
//   <throw>load</throw> or <throw>update</throw>: raises there
//   <hold/>            Load first writes "holding", then waits (at most 60 s)
//                      for Gazebo's sigInt event (the host's stop request)
//   <watch_joint>NAME</watch_joint>  at destruction also "joint <NAME> force
//                      <F> angle <A>": the force applied to the joint's axis
//                      during the last step, up to this plug-in's callback
//                      (so by the plug-ins loaded before it), and its angle
// On every step it holds the joint "hinge" with a small torque.
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace
{
class RecordingModelPlugin : public gazebo::ModelPlugin
{
public:
  ~RecordingModelPlugin() override
  {
    gazebo::event::Events::DisconnectWorldUpdateBegin(connection_);
    write("steps " + std::to_string(steps_) + " " + std::to_string(lastTime_));
    if (!watched_.empty())
    {
      char line[256];
      std::snprintf(line, sizeof(line), "joint %s force %.17g angle %.17g", watched_.c_str(), watchedForce_,
                    watchedAngle_);
      write(line);
    }
  }

  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr sdf) override
  {
    model_ = model;
    if (sdf->HasElement("log"))
      log_ = sdf->Get<std::string>("log");
    if (sdf->HasElement("watch_joint"))
      watched_ = sdf->Get<std::string>("watch_joint");
    if (sdf->HasElement("throw"))
      throwAt_ = sdf->Get<std::string>("throw");
    if (sdf->HasElement("hold"))
      hold();
    if (throwAt_ == "load")
      throw std::runtime_error("the test plug-in refuses to load");
    write("load " + model->GetName() + " " +
          std::to_string(model->GetWorld()->GetPhysicsEngine()->GetRealTimeUpdateRate()));
    connection_ = gazebo::event::Events::ConnectWorldUpdateBegin(std::bind(&RecordingModelPlugin::Update, this));
  }

  void Init() override { write("init"); }

  void Reset() override { write("reset " + std::to_string(model_->GetWorld()->GetSimTime().Double())); }

private:
  void hold()
  {
    std::atomic<bool> stop{ false };
    auto connection = gazebo::event::Events::ConnectSigInt([&stop] { stop = true; });
    write("holding");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gazebo::event::Events::DisconnectSigInt(connection);
  }

  void Update()
  {
    if (throwAt_ == "update")
      throw std::runtime_error("the test plug-in fails in its update");
    ++steps_;
    lastTime_ = model_->GetWorld()->GetSimTime().Double();
    if (auto hinge = model_->GetJoint("hinge"))
      hinge->SetForce(0, -hinge->GetAngle(0).Radian());
    if (!watched_.empty())
    {
      if (auto joint = model_->GetJoint(watched_))
      {
        watchedForce_ = joint->GetForce(0);
        watchedAngle_ = joint->GetAngle(0).Radian();
      }
    }
  }

  void write(const std::string& line)
  {
    if (log_.empty())
      return;
    std::ofstream out(log_, std::ios::app);
    out << line << "\n";
  }

  gazebo::physics::ModelPtr model_;
  gazebo::event::ConnectionPtr connection_;
  std::string log_;
  std::string throwAt_;
  std::string watched_;
  double watchedForce_ = 0.0;
  double watchedAngle_ = 0.0;
  long steps_ = 0;
  double lastTime_ = 0.0;
};
}  // namespace

GZ_REGISTER_MODEL_PLUGIN(RecordingModelPlugin)
