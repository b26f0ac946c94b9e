/*
 * Bridges a 3DM-GX4-15 driver to the IMU sensor interface. initialize opens the port, hooks both
 * driver callbacks and starts one reader thread in readUSB. There, runOnce fires callbackIMU or
 * callbackFilter, both funnelling into store, which rejects non-finite frames, reorders the
 * quaternion, scales acceleration and writes staging_ under dataMutex. getData on the control side
 * copies staging_ into the base's arrays under the same mutex, or throws once the reader has
 * cleared connected. stop clears running and joins the reader.
 */
#include <tamo_imu_3dm_gx4_15_interface/Imu3DmGx415Sensor.h>

#include <kelvo_common_logging/Logger.h>
#include <pluginlib/class_list_macros.hpp>

#include <cmath>
#include <stdexcept>

namespace imu_3dm_gx4_15_sensor
{
namespace
{
const char* const kLostText = "Imu either unplugger or has bad connection";
// Log category for messages raised on the reader thread, by readUSB and store.
const char* const kReaderCategory = "orvane.Imu3dmGx4Interface.readUSB";
}  // namespace

Imu3DmGx415Sensor::Imu3DmGx415Sensor() = default;

Imu3DmGx415Sensor::~Imu3DmGx415Sensor()
{
  // Joining first means the reader has left runOnce before the driver is closed.
  stop();
  driver.disconnect();
}

void Imu3DmGx415Sensor::initialize(const std::string& name, const std::string& /*nodePrefix*/, const std::string& port)
{
  // A reader that ended on its own after a loss stays listed until stop or a failing getData joins
  // it, so initialize is refused until then.
  if (!readerThreads.empty())
  {
    std::string text = "Reader already running for imu " + name + "; stop it before initializing again";
    KelvoCommonLogging::Logger::log("orvane.Imu3dmGx4Interface.initialize", KelvoCommonLogging::FATAL, text);
    throw std::runtime_error(text);
  }
  // Any exception from opening or from setting the callbacks becomes one runtime_error; no thread
  // is started, so a later initialize can retry.
  try
  {
    driver.connectPlug(port);
    driver.setFilterDataCallback([this](const imu_3dm_gx4_15_driver::Imu_Driver::FilterData& s) { callbackFilter(s); });
    driver.setIMUDataCallback([this](const imu_3dm_gx4_15_driver::Imu_Driver::IMUData& s) { callbackIMU(s); });
  }
  catch (...)
  {
    std::string text = "Unable to connect to imu " + name;
    KelvoCommonLogging::Logger::log("orvane.Imu3dmGx4Interface.initialize", KelvoCommonLogging::FATAL, text);
    throw std::runtime_error(text);
  }
  // Set before the thread starts so the reader sees them; this also undoes running and connected
  // cleared by an earlier stop or loss.
  name_ = name;
  running = true;
  connected = true;
  readerThreads.emplace_back(&Imu3DmGx415Sensor::readUSB, this);
}

void Imu3DmGx415Sensor::readUSB()
{
  // The silence timer starts with the reader, so a device that never sends is lost after
  // kSilenceLimit; resetting dropReported_ gives each reader run one warning.
  lastValidFrame_ = std::chrono::steady_clock::now();
  dropReported_ = false;
  while (running && connected)
  {
    try
    {
      // The callbacks, and so store and lastValidFrame_, run inside this call on this thread.
      driver.runOnce();
    }
    catch (...)
    {
      // A driver failure ends the reader at once, without the silence message.
      driver.disconnect();
      connected = false;
      break;
    }
    // Garbage, cut-off frames and silence all end here: what delivers no
    // valid frame is no device to run on.
    if (std::chrono::steady_clock::now() - lastValidFrame_ > kSilenceLimit)
    {
      KelvoCommonLogging::Logger::log(kReaderCategory, KelvoCommonLogging::ERROR,
                                      "No valid frame from imu " + name_ + " for " +
                                          std::to_string(kSilenceLimit.count()) + " ms, treating it as lost");
      driver.disconnect();
      connected = false;
    }
  }
}

// q arrives w, x, y, z.
void Imu3DmGx415Sensor::store(const float q[4], const float acceleration[3], double scale, const float rate[3])
{
  bool finite = true;
  for (int i = 0; i < 4; ++i)
    finite = finite && std::isfinite(q[i]);
  for (int i = 0; i < 3; ++i)
    finite = finite && std::isfinite(acceleration[i]) && std::isfinite(rate[i]);
  // A dropped frame leaves lastValidFrame_ alone, so a stream of only non-finite frames still
  // trips the silence limit.
  if (!finite)
  {
    ++droppedFrames_;
    if (!dropReported_)
    {
      dropReported_ = true;
      KelvoCommonLogging::Logger::log(kReaderCategory, KelvoCommonLogging::WARN,
                                      "Dropping frames with non-finite values from imu " + name_);
    }
    return;
  }
  // lastValidFrame_ is only touched on the reader thread, so it is set outside the lock.
  lastValidFrame_ = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(dataMutex);
  // Reorder to x, y, z, w: w, x, y, z {1,0,0,0} becomes {0,0,0,1}.
  staging_.orientation[0] = q[1];
  staging_.orientation[1] = q[2];
  staging_.orientation[2] = q[3];
  staging_.orientation[3] = q[0];
  for (int i = 0; i < 3; ++i)
  {
    // Example: an IMU frame of 1 g on z times gravity gives 9.80665; filter frames pass scale 1.0
    // and keep their value.
    staging_.linearAcceleration[i] = acceleration[i] * scale;
    staging_.angularVelocity[i] = rate[i];
  }
}

void Imu3DmGx415Sensor::callbackIMU(const imu_3dm_gx4_15_driver::Imu_Driver::IMUData& sample)
{
  // The unit gives this acceleration in g.
  store(sample.quaternion, sample.acceleration, gravity, sample.angularRate);
}

void Imu3DmGx415Sensor::callbackFilter(const imu_3dm_gx4_15_driver::Imu_Driver::FilterData& sample)
{
  // Filter acceleration is used as sent.
  store(sample.quaternion, sample.linearAcceleration, 1.0, sample.angularRate);
}

void Imu3DmGx415Sensor::getData()
{
  // connected stays false until the next initialize, so every later call throws; stop joins the
  // ended reader, and the base arrays keep the last sample.
  if (!connected)
  {
    stop();
    KelvoCommonLogging::Logger::log("orvane.Imu3dmGx4Interface.callbackFilter", KelvoCommonLogging::FATAL, kLostText);
    throw std::runtime_error(kLostText);
  }
  // Same mutex as store, so the copy always takes one whole sample, never parts of two frames.
  std::lock_guard<std::mutex> lock(dataMutex);
  for (int i = 0; i < 4; ++i)
    orientation[i] = staging_.orientation[i];
  for (int i = 0; i < 3; ++i)
  {
    angularVelocity[i] = staging_.angularVelocity[i];
    linearAcceleration[i] = staging_.linearAcceleration[i];
  }
}

void Imu3DmGx415Sensor::setImuFrameToZUpFrameQuaternion()
{
  mountingQuaternion[0] = 1;
  mountingQuaternion[1] = 0;
  mountingQuaternion[2] = 0;
  // cos(M_PI/2) is about 6.1e-17, not exactly zero, and that value is what reaches the z-up
  // fields.
  mountingQuaternion[3] = std::cos(M_PI / 2);
}

void Imu3DmGx415Sensor::stop()
{
  // The reader checks running after each runOnce, so the join waits at most for that call to
  // return.
  running = false;
  joinReaders();
}

// Joined threads leave the list, so that a later stop or the destructor
// never joins one twice.
void Imu3DmGx415Sensor::joinReaders()
{
  for (auto& t : readerThreads)
    if (t.joinable())
      t.join();
  readerThreads.clear();
}

// Closes the driver only; running and the reader thread are left as they are.
void Imu3DmGx415Sensor::disconnect() { driver.disconnect(); }

}  // namespace imu_3dm_gx4_15_sensor

// Registers the class with pluginlib as an ImuSensorInterface so it can be loaded by name.
PLUGINLIB_EXPORT_CLASS(imu_3dm_gx4_15_sensor::Imu3DmGx415Sensor, imu_sensor_interface::ImuSensorInterface)
