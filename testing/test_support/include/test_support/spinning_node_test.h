#ifndef TEST_SUPPORT_SPINNING_NODE_TEST_H
#define TEST_SUPPORT_SPINNING_NODE_TEST_H

#include <test_support/ros_master.h>

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>
#include <utility>

namespace test_support
{
// A fixture for roscpp tests: this process's master (processRosMaster, with
// ros::init as nodeName), a node handle, and one spinner thread that runs
// the subscribers' callbacks.
class SpinningNodeTest : public ::testing::Test
{
protected:
  explicit SpinningNodeTest(std::string nodeName) : nodeName_(std::move(nodeName)) {}

  void SetUp() override
  {
    processRosMaster(nodeName_);
    nh_ = std::make_unique<ros::NodeHandle>();
    spinner_ = std::make_unique<ros::AsyncSpinner>(1);
    spinner_->start();
  }
  void TearDown() override { spinner_->stop(); }

  std::unique_ptr<ros::NodeHandle> nh_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;

private:
  std::string nodeName_;
};

}  // namespace test_support

#endif
