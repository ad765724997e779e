// What the platform sides of TestServer share.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_server.h"

namespace pelvar::test::detail {

// The server's arguments for config, with its files in work: the port file, the
// transcript and the stop file, all given in the server's (unix) form.
std::vector<std::string> ServerArgs(const ServerConfig& config, const TempDir& work);

// The port written in the port file, or 0 while there is none.
std::uint16_t ReadPort(const TempDir& work);
std::string PortFile(const TempDir& work);
std::string StopFile(const TempDir& work);

void SleepMs(int ms);

}  // namespace pelvar::test::detail
