// A register-table module for the tests: the Strenda tables, counting every
// word a setter writes.
static unsigned long g_wordWrites = 0;

#define STRENDA_REGISTERS_ON_WRITE() ++g_wordWrites
#include "strenda_registers.cpp"

extern "C" unsigned long counting_test_registers_wordWrites()
{
  return g_wordWrites;
}
