#ifndef GAZEBO_COMMON_EVENTS_HH_
#define GAZEBO_COMMON_EVENTS_HH_

#include <gazebo/common/Event.hh>
#include <gazebo/common/UpdateInfo.hh>

namespace gazebo
{
namespace event
{
/** \brief The simulator's global events. */
class Events
{
public:
  /** \brief Fired once per world step, after the simulated time has advanced
   *  and before the physics step, in the world's update thread. Callbacks run
   *  in connection order. A callback may take the `common::UpdateInfo` or,
   *  through std::bind/boost::bind, ignore it. */
  static EventT<void(const common::UpdateInfo&)> worldUpdateBegin;

  /** \brief Connects a callback to worldUpdateBegin; keep the result, the
   *  callback stays connected while any copy of it lives. */
  template <typename T>
  static ConnectionPtr ConnectWorldUpdateBegin(T subscriber)
  {
    return worldUpdateBegin.Connect(subscriber);
  }

  /** \brief Disconnects a callback of worldUpdateBegin (idempotent). */
  static void DisconnectWorldUpdateBegin(ConnectionPtr subscriber) { worldUpdateBegin.Disconnect(subscriber); }

  /** \brief Fired once when the host is asked to stop (SIGINT or SIGTERM),
   *  from a thread of the host's own: the world may be in the middle of a
   *  step, whose callbacks may be waiting on something, when it comes. */
  static EventT<void()> sigInt;

  /** \brief Connects a callback to sigInt; keep the result. */
  template <typename T>
  static ConnectionPtr ConnectSigInt(T subscriber)
  {
    return sigInt.Connect(subscriber);
  }

  /** \brief Disconnects a callback of sigInt (idempotent). */
  static void DisconnectSigInt(ConnectionPtr subscriber) { sigInt.Disconnect(subscriber); }
};

}  // namespace event
}  // namespace gazebo

#endif
