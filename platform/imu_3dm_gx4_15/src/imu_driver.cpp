/*
 * Drives the device through POSIX calls. connectPlug opens it non-blocking and sets it raw.
 * runOnce waits with poll under ioMutex_, reads one chunk into readBuffer_ and then, outside the
 * lock, feeds it to the decoder, whose handler deliver copies values into an IMUData or FilterData
 * for the matching callback. disconnect takes the same lock, so it waits for a runOnce still
 * inside it.
 */
#include <imu_3dm_gx4_15/imu_driver.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace imu_3dm_gx4_15_driver
{
namespace
{
std::string errnoText(int err) { return std::strerror(err); }

// Raw 8N1 at 115200 baud; fails quietly for what is not a terminal.
void makeRaw(int fd)
{
  termios tio;
  if (::tcgetattr(fd, &tio) != 0)
    return;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // With VMIN and VTIME at zero, read returns at once with whatever has arrived; waiting is left
  // to poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  ::tcsetattr(fd, TCSANOW, &tio);
}
}  // namespace

Imu_Driver::Imu_Driver()
{
  handler_ = [this](uint8_t kind, const frame::Values& values) { deliver(kind, values); };
}

Imu_Driver::~Imu_Driver() { disconnect(); }

void Imu_Driver::connectPlug(const std::string& port)
{
  disconnect();
  int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("Imu_Driver: cannot open device '" + port + "': " + errnoText(errno));
  makeRaw(fd);
  // The reset keeps a partial frame from the previous device from being joined to bytes from the
  // new one.
  decoder_.reset();
  // Only the stores of fd_ and port_ are locked; the open and setup above touch only the local fd.
  std::lock_guard<std::mutex> lock(ioMutex_);
  fd_ = fd;
  port_ = port;
}

void Imu_Driver::setIMUDataCallback(const std::function<void(const IMUData&)>& callback) { imuCallback_ = callback; }

void Imu_Driver::setFilterDataCallback(const std::function<void(const FilterData&)>& callback)
{
  filterCallback_ = callback;
}

void Imu_Driver::runOnce()
{
  ssize_t received = 0;
  {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (fd_ < 0)
      throw std::runtime_error("Imu_Driver: no device is open");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    pollfd pfd{ fd_, POLLIN, 0 };
    while (true)
    {
      // The remaining time is recomputed on each pass, so a poll interrupted with EINTR retries
      // only for what is left of kReadTimeoutMs.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0)
        return;
      int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (rc > 0)
        break;
      // A timeout with no data returns without error, so the caller's loop can go on.
      if (rc == 0)
        return;
      if (errno != EINTR)
        throw std::runtime_error("Imu_Driver: device '" + port_ + "' lost: " + errnoText(errno));
    }
    if (pfd.revents & POLLNVAL)
      throw std::runtime_error("Imu_Driver: device '" + port_ + "' lost: descriptor no longer valid");

    // After a hang-up, read() returns what is left and then reports the loss.
    received = ::read(fd_, readBuffer_.data(), readBuffer_.size());
    if (received == 0)
      throw std::runtime_error("Imu_Driver: device '" + port_ +
                               "' lost: " + ((pfd.revents & POLLHUP) ? "hung up" : "end of input"));
    if (received < 0)
    {
      // Nothing to read after all, or an interrupted read, is treated like a timeout.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return;
      throw std::runtime_error("Imu_Driver: device '" + port_ + "' lost: " + errnoText(errno));
    }
  }
  // Outside the lock, so that a callback may disconnect.
  decoder_.feed(readBuffer_.data(), static_cast<size_t>(received), handler_);
}

void Imu_Driver::disconnect()
{
  std::lock_guard<std::mutex> lock(ioMutex_);
  if (fd_ >= 0)
  {
    ::close(fd_);
    fd_ = -1;
  }
}

void Imu_Driver::deliver(uint8_t kind, const frame::Values& v)
{
  if (kind == frame::kImuData)
  {
    if (!imuCallback_)
      return;
    IMUData sample;
    for (int i = 0; i < 4; ++i)
      sample.quaternion[i] = v.quaternion[i];
    for (int i = 0; i < 3; ++i)
    {
      sample.acceleration[i] = v.acceleration[i];
      sample.angularRate[i] = v.angularRate[i];
    }
    imuCallback_(sample);
  }
  else if (kind == frame::kFilterData)
  {
    if (!filterCallback_)
      return;
    FilterData sample;
    for (int i = 0; i < 4; ++i)
      sample.quaternion[i] = v.quaternion[i];
    for (int i = 0; i < 3; ++i)
    {
      // The frame's acceleration slot becomes linearAcceleration in a filter sample.
      sample.linearAcceleration[i] = v.acceleration[i];
      sample.angularRate[i] = v.angularRate[i];
    }
    filterCallback_(sample);
  }
}

}  // namespace imu_3dm_gx4_15_driver
