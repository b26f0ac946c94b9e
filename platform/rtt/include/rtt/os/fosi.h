#ifndef RTT_OS_FOSI_H
#define RTT_OS_FOSI_H

// Scheduler classes of activities.
#define ORO_SCHED_OTHER 0  // ordinary time-sharing scheduling
#define ORO_SCHED_RT 1     // real-time FIFO scheduling

#endif
