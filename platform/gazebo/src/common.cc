/*
 * Implements simulated time, the PID controller's update, the two global events, and the search
 * and loading of model plug-in libraries. Time keeps whole seconds plus nanoseconds, and every
 * constructor, Set and arithmetic operator normalises nsec into [0, 1e9), so comparisons can work
 * field by field. PID::Update advances its error, integral and command state only for a usable
 * step and otherwise returns the last command. LoadPluginFactory finds a library file, opens it
 * and returns its RegisterPlugin symbol, and ThrowNoPlugin reports a factory that made nothing.
 */
#include <gazebo/common/Events.hh>
#include <gazebo/common/Exception.hh>
#include <gazebo/common/PID.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/common/Time.hh>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <vector>

namespace gazebo
{
namespace common
{
const Time Time::Zero(0, 0);

Time::Time() : sec(0), nsec(0) {}

Time::Time(int32_t sec_, int32_t nsec_) : sec(sec_), nsec(nsec_) { Correct(); }

Time::Time(double seconds) : sec(0), nsec(0) { Set(seconds); }

double Time::Double() const { return static_cast<double>(sec) + static_cast<double>(nsec) * 1e-9; }

float Time::Float() const { return static_cast<float>(Double()); }

void Time::Set(double seconds)
{
  // floor keeps the fraction non-negative for negative input: -1.25 gives whole -2, sec -2, nsec
  // 750000000.
  const double whole = std::floor(seconds);
  sec = static_cast<int32_t>(whole);
  // Rounding can yield exactly 1e9 for a fraction just below one; Correct carries that into sec.
  nsec = static_cast<int32_t>(std::llround((seconds - whole) * 1e9));
  Correct();
}

void Time::Set(int32_t sec_, int32_t nsec_)
{
  sec = sec_;
  nsec = nsec_;
  Correct();
}

// Keeps 0 <= nsec < 1e9.
void Time::Correct()
{
  // The 64-bit total keeps sec*1e9 from overflowing. Division truncates toward zero, so a negative
  // remainder borrows one second: sec 0, nsec -1 gives s 0, n -1, then n 999999999, s -1.
  int64_t total = static_cast<int64_t>(sec) * 1000000000LL + nsec;
  int64_t s = total / 1000000000LL;
  int64_t n = total % 1000000000LL;
  if (n < 0)
  {
    n += 1000000000LL;
    --s;
  }
  sec = static_cast<int32_t>(s);
  nsec = static_cast<int32_t>(n);
}

Time& Time::operator=(double seconds)
{
  Set(seconds);
  return *this;
}

Time& Time::operator+=(const Time& o)
{
  // Normalised nanoseconds sum to under 2e9, which still fits in int32; Set carries the excess:
  // 1.6 s plus 0.7 s gives nsec 1300000000, stored as 2 s and 300000000 ns.
  Set(sec + o.sec, nsec + o.nsec);
  return *this;
}

Time& Time::operator-=(const Time& o)
{
  Set(sec - o.sec, nsec - o.nsec);
  return *this;
}

Time Time::operator+(const Time& o) const { return Time(sec + o.sec, nsec + o.nsec); }
Time Time::operator-(const Time& o) const { return Time(sec - o.sec, nsec - o.nsec); }
bool Time::operator==(const Time& o) const { return sec == o.sec && nsec == o.nsec; }
bool Time::operator!=(const Time& o) const { return !(*this == o); }
// Field-by-field ordering is correct only because nsec is always normalised.
bool Time::operator<(const Time& o) const { return sec < o.sec || (sec == o.sec && nsec < o.nsec); }
bool Time::operator<=(const Time& o) const { return !(o < *this); }
bool Time::operator>(const Time& o) const { return o < *this; }
bool Time::operator>=(const Time& o) const { return !(*this < o); }

// Prints seconds and nanoseconds as two integers separated by a space, not as decimal seconds.
std::ostream& operator<<(std::ostream& out, const Time& time) { return out << time.sec << " " << time.nsec; }

PID::PID(double p, double i, double d, double imax, double imin, double cmdMax, double cmdMin)
{
  Init(p, i, d, imax, imin, cmdMax, cmdMin);
}

void PID::Init(double p, double i, double d, double imax, double imin, double cmdMax, double cmdMin)
{
  pGain_ = p;
  iGain_ = i;
  dGain_ = d;
  iMax_ = imax;
  iMin_ = imin;
  cmdMax_ = cmdMax;
  cmdMin_ = cmdMin;
  // Re-initialising therefore also clears the accumulated integral, the error history and the
  // command.
  Reset();
}

void PID::SetPGain(double p) { pGain_ = p; }
void PID::SetIGain(double i) { iGain_ = i; }
void PID::SetDGain(double d) { dGain_ = d; }
void PID::SetIMax(double imax) { iMax_ = imax; }
void PID::SetIMin(double imin) { iMin_ = imin; }
void PID::SetCmdMax(double cmdMax) { cmdMax_ = cmdMax; }
void PID::SetCmdMin(double cmdMin) { cmdMin_ = cmdMin; }
double PID::GetPGain() const { return pGain_; }
double PID::GetIGain() const { return iGain_; }
double PID::GetDGain() const { return dGain_; }
double PID::GetIMax() const { return iMax_; }
double PID::GetIMin() const { return iMin_; }
double PID::GetCmdMax() const { return cmdMax_; }
double PID::GetCmdMin() const { return cmdMin_; }

double PID::Update(double error, Time dt)
{
  // A negative step (time set back) is computed like any other; only a step
  // of zero, which the rate cannot divide by, is refused.
  const double step = dt.Double();
  if (step == 0.0 || !std::isfinite(step) || !std::isfinite(error))
    return cmd_;

  double integral = iErr_ + iGain_ * error * step;
  if (integral > iMax_)
    integral = iMax_;
  else if (integral < iMin_)
    integral = iMin_;
  const double rate = (error - pErrLast_) / step;
  // The command is the negated sum: with p 10, error 0.1, no integral and no D gain, it is -1.
  double cmd = -(pGain_ * error + integral + dGain_ * rate);
  // A non-finite gain or step must not poison the state.
  if (!std::isfinite(cmd))
    return cmd_;
  pErr_ = error;
  pErrLast_ = error;
  iErr_ = integral;
  dErr_ = rate;
  // The clamp applies only when cmdMax >= cmdMin, which also meets std::clamp's precondition;
  // otherwise the command is left unbounded.
  if (cmdMax_ >= cmdMin_)
    cmd = std::clamp(cmd, cmdMin_, cmdMax_);
  cmd_ = cmd;
  return cmd_;
}

void PID::SetCmd(double cmd) { cmd_ = cmd; }

double PID::GetCmd() { return cmd_; }

void PID::GetErrors(double& pe, double& ie, double& de)
{
  pe = pErr_;
  ie = iErr_;
  de = dErr_;
}

void PID::Reset()
{
  // With pErrLast_ at zero, the first update after a reset computes its rate as error divided by
  // step.
  pErrLast_ = pErr_ = iErr_ = dErr_ = 0.0;
  cmd_ = 0.0;
}

}  // namespace common

namespace event
{
// Definitions of the static event objects that plug-ins connect to.
EventT<void(const common::UpdateInfo&)> Events::worldUpdateBegin;
EventT<void()> Events::sigInt;
}  // namespace event

namespace detail
{
namespace
{
// Splits a colon-separated list and drops empty entries, so "a::b:" yields a and b; an unset
// variable (null) yields an empty list.
std::vector<std::string> splitPath(const char* value)
{
  std::vector<std::string> out;
  if (!value)
    return out;
  std::stringstream in(value);
  std::string item;
  while (std::getline(in, item, ':'))
    if (!item.empty())
      out.push_back(item);
  return out;
}

bool isFile(const std::string& path)
{
  struct stat st;
  // Only regular files count; a directory or a missing path does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

void* LoadPluginFactory(const std::string& filename, const std::string& pluginName, std::string& resolved)
{
  const std::string what = "model plug-in \"" + pluginName + "\": library \"" + filename + "\"";
  if (filename.empty())
    throw common::Exception(what + " is not named (the plugin entry needs a filename attribute)");

  std::vector<std::string> searched;
  resolved.clear();
  // A name containing a slash is used as given, with no search.
  if (filename.find('/') != std::string::npos)
  {
    resolved = filename;
  }
  else
  {
    // Search order is GAZEBO_PLUGIN_PATH, then LD_LIBRARY_PATH, then the lib folder of each
    // CMAKE_PREFIX_PATH entry; the first match wins.
    std::vector<std::string> dirs = splitPath(std::getenv("GAZEBO_PLUGIN_PATH"));
    for (const auto& d : splitPath(std::getenv("LD_LIBRARY_PATH")))
      dirs.push_back(d);
    for (const auto& d : splitPath(std::getenv("CMAKE_PREFIX_PATH")))
      dirs.push_back(d + "/lib");
    for (const auto& dir : dirs)
    {
      // Repeated directories are tried once and listed once in the error message.
      if (std::find(searched.begin(), searched.end(), dir) != searched.end())
        continue;
      searched.push_back(dir);
      if (isFile(dir + "/" + filename))
      {
        resolved = dir + "/" + filename;
        break;
      }
    }
  }
  // The second isFile check covers a path given directly, which skipped the search.
  if (resolved.empty() || !isFile(resolved))
  {
    std::string list;
    for (const auto& d : searched)
      list += (list.empty() ? "" : ":") + d;
    throw common::Exception(what + " was not found" + (searched.empty() ? std::string() : " in " + list) +
                            " (searched GAZEBO_PLUGIN_PATH, LD_LIBRARY_PATH and the lib folders of "
                            "CMAKE_PREFIX_PATH; build the library or fix the plugin entry)");
  }

  ::dlerror();
  // The dlerror call just before clears stale errors, so the message reported on failure belongs
  // to this dlopen. RTLD_GLOBAL exposes the library's symbols to libraries loaded later.
  void* handle = ::dlopen(resolved.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle)
  {
    const char* err = ::dlerror();
    throw common::Exception(what + " could not be loaded from " + resolved + ": " + (err ? err : "unknown error"));
  }
  // The library stays loaded: plug-ins and their callbacks may outlive any
  // single owner, and unloading code that is still referenced would crash.
  ::dlerror();
  // The symbol comes back untyped; the caller casts it to the factory signature.
  void* factory = ::dlsym(handle, "RegisterPlugin");
  if (!factory)
    throw common::Exception(what + " (" + resolved +
                            ") has no RegisterPlugin entry point; register the plug-in "
                            "class with GZ_REGISTER_MODEL_PLUGIN");
  return factory;
}

// Reports a RegisterPlugin call that returned no plug-in object.
void ThrowNoPlugin(const std::string& resolved, const std::string& pluginName)
{
  throw common::Exception("model plug-in \"" + pluginName + "\": RegisterPlugin of " + resolved +
                          " returned no plug-in");
}

}  // namespace detail
}  // namespace gazebo
