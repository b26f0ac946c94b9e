#ifndef GAZEBO_COMMON_TIME_HH_
#define GAZEBO_COMMON_TIME_HH_

#include <cstdint>
#include <iosfwd>

namespace gazebo
{
namespace common
{
/** \brief A point or span of time in seconds and nanoseconds.
 *
 * Always normalised so that 0 <= nsec < 1e9 (a negative time has a negative
 * sec). Simulated time in the simulator is a `Time` counted from the world's
 * start (or its last reset).
 */
class Time
{
public:
  Time();
  /** \brief From whole seconds and nanoseconds; normalised. */
  Time(int32_t sec, int32_t nsec);
  /** \brief From seconds; rounded to the nearest nanosecond. */
  explicit Time(double seconds);

  /** \brief Seconds as a double. */
  double Double() const;
  /** \brief Seconds as a float. */
  float Float() const;
  /** \brief Sets from seconds, rounded to the nearest nanosecond. */
  void Set(double seconds);
  void Set(int32_t sec, int32_t nsec);

  Time& operator=(double seconds);
  Time& operator+=(const Time& other);
  Time& operator-=(const Time& other);
  Time operator+(const Time& other) const;
  Time operator-(const Time& other) const;
  bool operator==(const Time& other) const;
  bool operator!=(const Time& other) const;
  bool operator<(const Time& other) const;
  bool operator<=(const Time& other) const;
  bool operator>(const Time& other) const;
  bool operator>=(const Time& other) const;

  /** \brief Whole seconds. */
  int32_t sec;
  /** \brief Nanoseconds, 0 to 999,999,999. */
  int32_t nsec;

  static const Time Zero;

private:
  void Correct();
};

std::ostream& operator<<(std::ostream& out, const Time& time);

}  // namespace common
}  // namespace gazebo

#endif
