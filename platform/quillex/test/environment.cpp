// The tests run the QLXCore of this build, whether or not the devel space
// was sourced.
#include <cstdlib>

namespace
{
struct UseBuiltCore
{
  UseBuiltCore() { ::setenv("QLX_CORE_PROGRAM", QLX_CORE_BIN, 0); }
} useBuiltCore;
}  // namespace
