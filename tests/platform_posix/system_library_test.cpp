// OpenSSL and libcurl are opened on first use, not at start-up: a program
// linking the platform starts without them, a digest or a TLS engine opens
// OpenSSL alone, and only an HTTPS request opens libcurl. Each works once
// opened. One process, in this order, so its own binary.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto.h"
#include "platform/https.h"
#include "platform/tls.h"

namespace pelvar {
namespace {

bool Loaded(const char* soname) {
    void* h = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);  // drops only the reference NOLOAD added
    return h != nullptr;
}

// A loopback port nothing listens on, held while the test runs.
struct ClosedPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ClosedPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~ClosedPort() { close(fd); }
};

TEST(SystemLibraries, OpenedOnlyWhenFirstNeeded) {
    EXPECT_FALSE(Loaded("libssl.so.3"));
    EXPECT_FALSE(Loaded("libcrypto.so.3"));
    EXPECT_FALSE(Loaded("libcurl.so.4"));

    // SHA-256("abc")
    Sha256Digest digest{};
    ASSERT_TRUE(Sha256("abc", digest));
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    unsigned char random[16] = {};
    EXPECT_TRUE(RandomBytes(random, sizeof random));
    EXPECT_TRUE(Loaded("libssl.so.3"));
    EXPECT_FALSE(Loaded("libcurl.so.4"));

    std::string failure;
    auto engine = TlsEngine::Create(TlsSettings{"pop.example", ""}, failure);
    ASSERT_NE(engine, nullptr) << failure;
    std::string hello;
    EXPECT_EQ(engine->Start(hello), TlsEngine::kWantMore);
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(static_cast<unsigned char>(hello[0]), 0x16);  // a handshake record
    EXPECT_FALSE(Loaded("libcurl.so.4"));

    ClosedPort closed;
    ASSERT_NE(closed.port, 0);
    HttpsRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(closed.port) + "/token";
    request.form = "grant_type=refresh_token&refresh_token=r";
    request.timeoutSeconds = 5;
    HttpsReply reply;
    EXPECT_FALSE(PostForm(request, reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_FALSE(reply.failure.empty());
    EXPECT_NE(reply.failure, "HTTPS unavailable");  // libcurl itself answered: no connection
    EXPECT_EQ(reply.failure.find("refresh_token"), std::string::npos);
    EXPECT_TRUE(Loaded("libcurl.so.4"));
}

}  // namespace
}  // namespace pelvar
