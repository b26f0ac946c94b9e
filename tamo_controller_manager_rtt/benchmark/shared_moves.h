// The loop benchmark's baselines' values through shared memory: robot
// variables made under a prefix of their own, read and written in the types
// the cycle's fields have.
#ifndef TAMO_CONTROLLER_MANAGER_RTT_SHARED_MOVES_H
#define TAMO_CONTROLLER_MANAGER_RTT_SHARED_MOVES_H

#include <robot_variables/QlxVariableFactory.h>

#include <memory>
#include <string>
#include <vector>

namespace loop_benchmark
{
// The same number of values as the robot's cycle moves, through shared memory.
struct SharedValues
{
  SharedValues(int joints, const std::string& prefix);
  void move(double value);

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> states;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> commands;
};

// How many single values a part reads and writes, by element type.
struct MoveCounts
{
  int floatReads = 0, floatWrites = 0;    // float32
  int shortReads = 0;                     // int16
  int doubleReads = 0, doubleWrites = 0;  // float64

  MoveCounts& operator+=(const MoveCounts& o)
  {
    floatReads += o.floatReads;
    floatWrites += o.floatWrites;
    shortReads += o.shortReads;
    doubleReads += o.doubleReads;
    doubleWrites += o.doubleWrites;
    return *this;
  }
  int values() const { return floatReads + floatWrites + shortReads + doubleReads + doubleWrites; }
};

// Single values of type T, each in a resource of its own.
template <typename T>
struct TypedMoves
{
  void make(robot_variable_qlx::QlxVariableFactory& factory, const std::string& path, int reads, int writes)
  {
    for (int i = 0; i < reads + writes; ++i)
      (i < reads ? in : out).push_back(factory.makeVariable<T>(path + "_" + std::to_string(i)));
  }
  double read() const
  {
    double sum = 0.0;
    for (auto& v : in)
      sum += v->get();
    return sum;
  }
  void write(double value)
  {
    for (auto& v : out)
      v->set(static_cast<T>(value), false);
  }

  std::vector<std::shared_ptr<robot_variable::RobotVariable<T>>> in, out;
};

// Reads and writes of single values through shared memory, in the element
// types the cycle's fields have.
struct SharedMoves
{
  // Each instance makes fields of its own under prefix.
  SharedMoves(const MoveCounts& counts, const std::string& prefix);
  // Every write stores when value differs from the last call's by at least
  // 1, in a range a float holds exactly (nextValue).
  void move(double value)
  {
    const double sum = floats.read() + shorts.read() + doubles.read();
    floats.write(value + sum * 1e-12);
    doubles.write(value + sum * 1e-12);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  TypedMoves<float> floats;
  TypedMoves<short> shorts;
  TypedMoves<double> doubles;
};

// Each baseline's fields, made at its first run and moved by every later run
// of it: the core caps the resources a client may make.
SharedMoves& sharedMoves(const MoveCounts& counts, const std::string& prefix);
SharedValues& sharedValues(int joints, const std::string& name);
// Removes every baseline's fields.
void releaseSharedFields();

// The next value for SharedMoves::move: 1 to 4096 and round again.
double nextValue(double v);

}  // namespace loop_benchmark

#endif
