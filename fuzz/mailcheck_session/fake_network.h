// A network with no sockets under the session, for the fuzzer: the "server"
// is a byte stream handed over in chunks of a chosen size, as FD_READ
// notifications from the loop, then FD_CLOSE (or silence, so the receive
// time-out ends the wait). What the client sends is kept.
#pragma once

#include <cstddef>
#include <string>

namespace pelvar::fuzz {

struct FakeServer {
    std::string stream;        // everything the server sends
    std::size_t chunk = 1024;  // bytes per arrival
    bool silentEnd = false;    // no FD_CLOSE after the last byte
    std::size_t delivered = 0;
    std::string sent;  // what the client sent, at most kSentLimit bytes
    static constexpr std::size_t kSentLimit = 1 << 20;
};

// The server the next channel talks to; channels made while none is set fail
// to connect.
void SetFakeServer(FakeServer* server);

}  // namespace pelvar::fuzz
