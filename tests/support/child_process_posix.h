// A helper server started for a test: it never outlives the test program,
// even when that is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelvar::test {

// args[0] is the program's path. The child's pid, or -1 when none could be made.
pid_t StartTiedChild(std::vector<std::string> args);

}  // namespace pelvar::test
