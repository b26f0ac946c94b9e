// "RosOrocosTimer": the timer component on ROS time. With a simulated clock
// (/use_sim_time) its timers follow /clock: each fires on the first ROS time
// at or past its deadline.
#include <kelvo_common_logging/Logger.h>
#include <ocl/TimerComponent.hpp>
#include <ros/time.h>
#include <rtt/Component.hpp>

#include <chrono>

class RosOrocosTimer : public OCL::TimerComponent
{
public:
  explicit RosOrocosTimer(const std::string& name) : OCL::TimerComponent(name) {}
  ~RosOrocosTimer() override { stop(); }

protected:
  bool configureHook() override
  {
    try
    {
      ros::Time::now();
      return true;
    }
    catch (const std::exception& e)
    {
      KelvoCommonLogging::Logger::log("ocl.RosOrocosTimer", KelvoCommonLogging::ERROR,
                                      getName() + ": ROS time is not available (initialise ROS first): " + e.what());
      return false;
    }
  }

  std::int64_t clockNow() override { return static_cast<std::int64_t>(ros::Time::now().toNSec()); }

  void waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadline) override
  {
    if (ros::Time::isSimTime())
      wake_.wait_for(lock, std::chrono::microseconds(100));  // /clock may jump at any time
    else
      wake_.wait_until(
          lock, std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(deadline))));
  }
};

ORO_CREATE_COMPONENT(RosOrocosTimer)
