#ifndef RTT_FLOWSTATUS_HPP
#define RTT_FLOWSTATUS_HPP

namespace RTT
{
// Result of reading an input port.
enum FlowStatus
{
  NoData = 0,  // nothing was ever received
  OldData,     // the last sample again
  NewData      // a sample not read before
};

enum WriteStatus
{
  WriteSuccess = 0,
  WriteFailure,
  NotConnected
};

}  // namespace RTT

#endif
