#ifndef MOTOR_DRIVER_TEST_DRIVER_NODE_TEST_H
#define MOTOR_DRIVER_TEST_DRIVER_NODE_TEST_H

// Fixture of the driver API tests: a real QLXCore and a client on it, with
// the bytes of any resource at hand by name.

#include "register_test_support.h"

#include <quillex/QLXClient.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace motor_driver_test
{
using Bytes = std::vector<unsigned char>;

class DriverNodeTest : public ::testing::Test
{
protected:
  Bytes bytes(const std::string& name)
  {
    QLX::Resource r = client_.getResource(name);
    const auto* p = static_cast<const unsigned char*>(r.getPtr(QLX::Resource::READ));
    return Bytes(p, p + r.getInfo().size);
  }
  void put(const std::string& name, const Bytes& b)
  {
    QLX::Resource r = client_.getResource(name);
    std::memcpy(r.getPtr(QLX::Resource::WRITE), b.data(), b.size());
  }
  std::uint16_t word(const std::string& name)
  {
    return motor_driver_test::word(client_.getResource(name), QLX::Resource::READ);
  }
  void putWord(const std::string& name, std::uint16_t w)
  {
    setWord(client_.getResource(name), QLX::Resource::WRITE, w);
  }

  test_support::QlxCore core_;
  QLX::QLXClient client_{ core_.uri() };
};

// What the code writes to std::cerr while it lives, line by line.
class StderrCapture
{
public:
  StderrCapture() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~StderrCapture() { std::cerr.rdbuf(previous_); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const { return text_.str(); }
  std::vector<std::string> lines() const
  {
    std::vector<std::string> out;
    std::istringstream in(text_.str());
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

}  // namespace motor_driver_test

#endif
