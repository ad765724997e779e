// Starts the mock authorization server (tools/oauth-test-server) from a native
// test over the test certificates, and stops it again.
//
//   pelvar::test::OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {"revoke"}});
//   ASSERT_TRUE(mock.Started());
//   ... https://localhost:<mock.Port()>/token ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/token_shape.h"

namespace pelvar::test {

struct OAuthServerConfig {
    std::string certs;              // the folder of make_test_certs.sh
    std::string cert = "good.pem";  // of that folder
    std::string clientId = "pelvar-test";
    long accessLife = 3600;
    long accessSize = 0;              // --access-size; 0: the mock's own (kMockTokenSize)
    std::vector<std::string> faults;  // one --fault each
    std::string tokensFile;           // --tokens-file; empty: none
    std::string stateFile;            // --state-file; empty: none
};

class OAuthServer {
public:
    explicit OAuthServer(const OAuthServerConfig& config);
    ~OAuthServer();
    OAuthServer(const OAuthServer&) = delete;
    OAuthServer& operator=(const OAuthServer&) = delete;

    bool Started() const { return port_ != 0; }
    std::uint16_t Port() const { return port_; }
    // "https://localhost:<port>"
    std::string Base() const;
    // The requests it served: "authorize", "token authorization_code", ...
    std::vector<std::string> Log() const;
    void Stop();

private:
    TempDir work_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace pelvar::test
