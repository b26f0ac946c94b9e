#ifndef GAZEBO_GAZEBO_HH_
#define GAZEBO_GAZEBO_HH_

// The simulator's API for plug-ins: common types, events, math and plug-in bases.
#include <gazebo/common/common.hh>
#include <gazebo/math/gzmath.hh>

#endif
