#ifndef RTT_CONNPOLICY_HPP
#define RTT_CONNPOLICY_HPP

namespace RTT
{
// How a connection carries samples. This toolkit carries the newest sample
// only (a data connection), without locks.
struct ConnPolicy
{
  static const int DATA = 0;
  static const int LOCK_FREE = 2;

  static ConnPolicy data(int lock_policy = LOCK_FREE)
  {
    ConnPolicy p;
    p.lock_policy = lock_policy;
    return p;
  }

  int type = DATA;
  int lock_policy = LOCK_FREE;
};

}  // namespace RTT

#endif
