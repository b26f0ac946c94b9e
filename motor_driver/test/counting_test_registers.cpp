// A register-table module for the tests: the Strenda tables, recording every
// word a setter writes as "<register>.<field>=<value>", in order.
#include <string>
#include <vector>

static std::vector<std::string> g_writes;

#define STRENDA_REGISTERS_ON_WRITE(REGISTER, FIELD, VALUE) \
  g_writes.push_back(std::string(REGISTER) + "." + FIELD + "=" + std::to_string(VALUE))
#include "strenda_registers.cpp"

extern "C" unsigned long counting_test_registers_wordWrites() { return g_writes.size(); }

// The i-th word write since the module was loaded.
extern "C" const char* counting_test_registers_write(unsigned long i)
{
  return i < g_writes.size() ? g_writes[i].c_str() : nullptr;
}
