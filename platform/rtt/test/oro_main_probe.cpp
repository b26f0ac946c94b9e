// Returns its argument as exit status, or throws when asked to.
#include <rtt/os/main.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

int ORO_main(int argc, char** argv)
{
  const std::string what = argc > 1 ? argv[1] : "0";
  if (what == "throw")
    throw std::runtime_error("bad option --frobnicate");
  if (what == "throw-int")
    throw 42;
  return std::atoi(what.c_str());
}
