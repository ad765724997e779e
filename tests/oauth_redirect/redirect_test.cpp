// The loopback redirect of the sign-in: what the browser's request says, and
// the listener that takes it on the event loop, answered page and all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "oauth/oauth_redirect.h"
#include "oauth/oauth_sign_in.h"
#include "platform/events.h"
#include "tests/support/loopback_client.h"
#ifdef _WIN32
#include <winsock2.h>
#else
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar {
namespace {

// Made of characters that need no percent-encoding, so the same text can stand in a query and be
// compared with what was decoded.
constexpr char kState[] = "s7Tate-_x";

// A whole request head, down to the blank line that ends it. Cases that need a broken head write
// theirs out by hand.
std::string Get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(RedirectRequest, WhatTheBrowserBrings) {
    struct Case {
        std::string head;
        RedirectKind kind;
        std::string code, error;
    } cases[] = {
        {Get("/?code=abc-1&state=s7Tate-_x"), RedirectKind::Code, "abc-1", ""},
        {Get("/?state=s7Tate-_x&code=a%2Fb%3D"), RedirectKind::Code, "a/b=", ""},
        {Get("/?code=abc&state=s7Tate-_x&session_state=x"), RedirectKind::Code, "abc", ""},
        // The state percent-encoded, as a browser or a provider may send it.
        {Get("/?code=abc&state=s%37Tate%2D_x"), RedirectKind::Code, "abc", ""},
        {Get("/?error=%3C%3C&state=s%37Tate-_x"), RedirectKind::Denied, "", "??"},
        {Get("/?error=access_denied&state=s7Tate-_x"), RedirectKind::Denied, "", "access_denied"},
        {Get("/?error=%3Cscript%3E&state=s7Tate-_x"), RedirectKind::Denied, "", "?script?"},
        {Get("/?code=abc&state=other"), RedirectKind::WrongState, "", ""},
        {Get("/?code=abc&state=s7Tate-_"), RedirectKind::WrongState, "", ""},
        {Get("/?code=abc"), RedirectKind::WrongState, "", ""},
        {Get("/?error=access_denied"), RedirectKind::WrongState, "", ""},
        {Get("/?code=abc&state=s7Tate-_x&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/?code=a&code=b&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/?code=a%2&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/?code=a%zz&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/?code=a%20b&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},  // no token
        {Get("/?code=&state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/?state=s7Tate-_x"), RedirectKind::Malformed, "", ""},
        {Get("/favicon.ico"), RedirectKind::NotRedirect, "", ""},
        {Get("/other?code=abc&state=s7Tate-_x"), RedirectKind::NotRedirect, "", ""},
        {Get("/"), RedirectKind::NotRedirect, "", ""},
        {"POST /?code=abc&state=s7Tate-_x HTTP/1.1\r\n\r\n", RedirectKind::Malformed, "", ""},
        {"GET /?code=abc&state=s7Tate-_x\r\n\r\n", RedirectKind::Malformed, "", ""},
        {"GET /?code=abc&state=s7Tate-_x HTTP/1.1", RedirectKind::Malformed, "", ""},
        {"", RedirectKind::Malformed, "", ""},
    };
    for (const Case& c : cases) {
        std::string code = "old", error = "old";
        EXPECT_EQ(ReadRedirectRequest(c.head, kState, code, error), c.kind) << c.head;
        EXPECT_EQ(code, c.code) << c.head;
        EXPECT_EQ(error, c.error) << c.head;
    }
    std::string code, error;
    EXPECT_EQ(ReadRedirectRequest(Get("/?code=abc&state=s7Tate-_x") + std::string(kMaxRedirectRequest, 'x'), kState,
                                  code, error),
              RedirectKind::Malformed);
}

using Kind = RedirectListener::Outcome::Kind;

// A listener started on construction, with the browser's side driven from the same thread. Nothing
// is answered unless the event loop runs, so a test has to go through Ask, Finish or
// RunEventsUntil to make progress. A port of 0 means that the start failed.
struct Listening {
    Listening() { port = listener.Start(kState, 60000); }
    bool Finish() {
        return RunEventsUntil([this] { return listener.Finished(); }, 5000);
    }
    // Sends the request and gives what the listener answered.
    std::string Ask(const std::string& request) {
        test::LoopbackClient browser(port);
        if (!browser.Connected() || !browser.Send(request)) return "not connected";
        // Read before the loop runs, so the answer to this request cannot be counted in it
        // already. Reading from the browser's side at this point would wait for an answer that
        // this very thread has yet to send.
        const unsigned before = listener.Answered();
        if (!RunEventsUntil([&] { return listener.Answered() > before; }, 5000)) return "no answer";
        return browser.ReadAll();
    }

    RedirectListener listener;
    std::uint16_t port = 0;
};

TEST(RedirectListener, TakesTheCodeAndTellsTheUserToCloseTheTab) {
    Listening l;
    ASSERT_NE(l.port, 0);
    const std::string page = l.Ask(Get("/?code=the-code&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
    EXPECT_EQ(l.listener.outcome().code, "the-code");
    // rfind with position 0 looks at the very start alone, so this is a test for a prefix.
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.find("You may close this tab"), std::string::npos);
    EXPECT_EQ(page.find("the-code"), std::string::npos) << "the code shown back";
    // Its one answer taken, it listens no more.
    test::LoopbackClient late(l.port, 500);
    EXPECT_FALSE(late.Connected());
}

// Anyone on the computer can reach the listener: a request with another
// state, or none, is refused with a page saying so and the wait goes on;
// only this sign-in's answer ends it.
TEST(RedirectListener, AWrongOrMissingStateIsRefusedAndTheWaitGoesOn) {
    Listening l;
    for (const char* forged : {"/?code=the-code&state=forged", "/?code=the-code", "/?code=the-code&state=",
                               "/?error=access_denied", "/?code=c&state=s7Tate-_", "/?code=c&state=s7Tate-_xx"}) {
        SCOPED_TRACE(forged);
        const std::string page = l.Ask(Get(forged));
        EXPECT_EQ(page.rfind("HTTP/1.1 400 ", 0), 0u) << page;
        EXPECT_NE(page.find("refused"), std::string::npos);
        EXPECT_NE(page.find("You may close this tab"), std::string::npos);
        EXPECT_EQ(l.listener.outcome().kind, Kind::Waiting);
        EXPECT_TRUE(l.listener.outcome().code.empty());
    }
    const std::string page = l.Ask(Get("/?code=the-code&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
    EXPECT_EQ(l.listener.outcome().code, "the-code");
    EXPECT_EQ(page.rfind("HTTP/1.1 200 ", 0), 0u) << page;
}

TEST(RedirectListener, TheProvidersRefusalIsTheOutcome) {
    Listening l;
    const std::string page = l.Ask(Get("/?error=access_denied&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().kind, Kind::Denied);
    // The provider's error name is passed on in the reason, while the page shown to the user
    // speaks of a sign-in not completed.
    EXPECT_NE(l.listener.outcome().reason.find("access_denied"), std::string::npos);
    EXPECT_NE(page.find("not completed"), std::string::npos);
}

TEST(RedirectListener, OtherRequestsAndSilentConnectionsDoNotEndTheWait) {
    Listening l;
    const std::string notFound = l.Ask(Get("/favicon.ico"));
    EXPECT_EQ(notFound.rfind("HTTP/1.1 404 ", 0), 0u) << notFound;
    // This request has no line end at all, so the 431 has to come from its length and not from a
    // finished head.
    const std::string tooLong = l.Ask("GET /?" + std::string(kMaxRedirectRequest + 10, 'a'));
    EXPECT_EQ(tooLong.rfind("HTTP/1.1 431 ", 0), 0u) << tooLong.substr(0, 40);
    {
        // Connects, sends nothing and is closed at the end of the block, all while the listener is
        // waiting.
        test::LoopbackClient silent(l.port);
        ASSERT_TRUE(silent.Connected());
        RunEventsUntil([] { return false; }, 100);
    }
    // Neither the 404, the 431 nor the silent connection has used up the wait, so the true
    // redirect below is still taken.
    EXPECT_EQ(l.listener.outcome().kind, Kind::Waiting);
    l.Ask(Get("/?code=c2&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
    EXPECT_EQ(l.listener.outcome().code, "c2");
}

TEST(RedirectListener, SilentConnectionsHeldOpenDoNotHoldUpTheRedirect) {
    Listening l;
    std::vector<std::unique_ptr<test::LoopbackClient>> silent;
    // One below the limit, which leaves a single place for the browser that brings the redirect.
    // The vector keeps the silent connections open until the end of the test.
    for (std::size_t i = 0; i < kMaxRedirectConnections - 1; ++i) {
        silent.push_back(std::make_unique<test::LoopbackClient>(l.port));
        ASSERT_TRUE(silent.back()->Connected());
    }
    // Gives the listener time to accept the silent connections first; otherwise the redirect might
    // be served before they take up their places.
    RunEventsUntil([] { return false; }, 100);
    const std::string page = l.Ask(Get("/?code=c3&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
    EXPECT_NE(page.find("You may close this tab"), std::string::npos);
    // The outcome known, the silent ones are let go.
    RunEventsUntil([] { return false; }, 100);
    // Closed without a byte of answer: they had asked nothing.
    EXPECT_EQ(silent.front()->ReadAll(), "");
    EXPECT_TRUE(silent.front()->Closed());
}

TEST(RedirectListener, ASecondSignInWhileOneWaitsGetsItsOwnPort) {
    Listening first, second;
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    EXPECT_NE(first.port, second.port);
    // Both listeners expect the same state, so it is the port alone that decides which of them the
    // redirect ends.
    second.Ask(Get("/?code=c&state=s7Tate-_x"));
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.listener.outcome().kind, Kind::Code);
    EXPECT_EQ(first.listener.outcome().kind, Kind::Waiting);
}

// One sign-in after another in the same program (Setup opened again):
// each listener takes its redirect.
TEST(RedirectListener, ASignInAfterAnEndedOneListensAgain) {
    // Each turn destroys its listener before the next one starts, so anything left behind by an
    // ended one would show in the second or third turn.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Listening l;
        ASSERT_NE(l.port, 0);
        const std::string page = l.Ask(Get("/?code=c&state=s7Tate-_x"));
        EXPECT_EQ(page.rfind("HTTP/1.1 200 ", 0), 0u) << page;
        ASSERT_TRUE(l.Finish());
        EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
    }
}

// The whole sign-in's wait, one after another: each listens on its port
// until its browser's answer, and ends with it and its reason (the answer
// comes from the test, with a state of its own; no browser is started).
TEST(OAuthSignIn, EachSignInListensUntilItsAnswer) {
    OAuthClient client;
    client.authorizeUrl = "https://id.example.com/authorize";
    client.tokenUrl = "https://id.example.com/token";
    client.clientId = "pelvar-test";
    // No browser of the machine's is started: a stand-in that does not exist.
#ifdef _WIN32
    _putenv_s("PELVAR_BROWSER", "C:\\no-such-folder\\browser.exe");
#else
    setenv("PELVAR_BROWSER", "/no-such-folder/browser", 1);
#endif
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        OAuthSignIn signIn;
        bool ended = false;
        std::string why, reason;
        ASSERT_TRUE(signIn.Start(
            client, "unused.ini", 60000,
            [&](bool signedIn, const std::string& r) {
                ended = !signedIn;
                why = r;
            },
            reason))
            << reason;
        const std::string& url = signIn.AuthorizeAddress();
        const std::string mark = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
        const std::size_t at = url.find(mark);
        ASSERT_NE(at, std::string::npos) << url;
        const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(at + mark.size())));
        test::LoopbackClient browser(port);
        ASSERT_TRUE(browser.Connected());
        ASSERT_TRUE(browser.Send(Get("/?code=c&state=not-this-one")));
        // Not this sign-in's answer: refused, and it waits on until its end.
        RunEventsUntil([&] { return ended; }, 300);
        EXPECT_EQ(browser.ReadAll().rfind("HTTP/1.1 400 ", 0), 0u);
        EXPECT_FALSE(ended);
        EXPECT_TRUE(signIn.Waiting());
        signIn.Cancel();
        EXPECT_FALSE(signIn.Waiting());
        EXPECT_FALSE(signIn.BrowserOpened());
    }
#ifdef _WIN32
    _putenv_s("PELVAR_BROWSER", "");
#else
    unsetenv("PELVAR_BROWSER");
#endif
}

#ifndef _WIN32
TEST(RedirectListener, GivesUpWhenTheBrowserNeverAnswers) {
    posix::UseVirtualTime(true);
    {
        RedirectListener listener;
        // Read before the timer is armed: the clock may tick between the two.
        const std::uint64_t start = NowMilliseconds();
        ASSERT_NE(listener.Start(kState, 5 * 60 * 1000), 0);
        ASSERT_TRUE(RunEventsUntil([&] { return listener.Finished(); }, 10 * 60 * 1000));
        EXPECT_EQ(listener.outcome().kind, Kind::TimedOut);
        EXPECT_GE(NowMilliseconds() - start, 5u * 60 * 1000);
        EXPECT_NE(listener.outcome().reason.find("given up"), std::string::npos);
    }
    posix::ResetEventLoop();
}

// Connections that stay silent hold every place: each is let go after its
// own ten seconds, so the redirect still gets in long before the end.
TEST(RedirectListener, EachConnectionHasItsOwnDeadline) {
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(50);
    {
        Listening l;  // a minute to wait
        const std::uint64_t start = NowMilliseconds();
        std::vector<std::unique_ptr<test::LoopbackClient>> silent;
        for (std::size_t i = 0; i < kMaxRedirectConnections; ++i) {
            silent.push_back(std::make_unique<test::LoopbackClient>(l.port, 60000));
            ASSERT_TRUE(silent.back()->Connected());
            RunEventsUntil([] { return false; }, 100);  // taken, past the backlog
        }
        test::LoopbackClient browser(l.port, 60000);
        ASSERT_TRUE(browser.Connected());
        ASSERT_TRUE(browser.Send(Get("/?code=c4&state=s7Tate-_x")));
        ASSERT_TRUE(RunEventsUntil([&] { return l.listener.Finished(); }, 30000));
        EXPECT_EQ(l.listener.outcome().kind, Kind::Code);
        const std::uint64_t took = NowMilliseconds() - start;
        EXPECT_GE(took, kRedirectConnectionMilliseconds);
        EXPECT_LT(took, kRedirectConnectionMilliseconds + 5000);
        EXPECT_EQ(silent.front()->ReadAll(), "");
        EXPECT_TRUE(silent.front()->Closed()) << "let go at its deadline";
        EXPECT_EQ(browser.ReadAll().rfind("HTTP/1.1 200 ", 0), 0u);
    }
    posix::ResetEventLoop();
}

// A request that trickles in never gets past its connection's deadline.
TEST(RedirectListener, ARequestThatNeverEndsIsCutAtItsDeadline) {
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(50);
    {
        Listening l;
        test::LoopbackClient slow(l.port, 2000);
        ASSERT_TRUE(slow.Connected());
        ASSERT_TRUE(slow.Send("GET /?code=x"));
        for (int second = 1; second < 10; ++second) {
            RunEventsUntil([] { return false; }, 1000);
            ASSERT_TRUE(slow.Send("x")) << second;
        }
        RunEventsUntil([] { return false; }, 1500);
        EXPECT_EQ(slow.ReadAll(), "");
        EXPECT_TRUE(slow.Closed()) << "still open past its ten seconds";
        EXPECT_EQ(l.listener.outcome().kind, Kind::Waiting);
    }
    posix::ResetEventLoop();
}

// A wrong state seen and no answer after it: the sign-in ends with that
// reason when its time is up.
TEST(RedirectListener, TheTimeUpAfterAWrongStateSaysSo) {
    posix::UseVirtualTime(true);
    {
        RedirectListener listener;
        const std::uint16_t port = listener.Start(kState, 5 * 60 * 1000);
        ASSERT_NE(port, 0);
        {
            test::LoopbackClient forged(port);
            ASSERT_TRUE(forged.Send(Get("/?code=c&state=forged")));
            ASSERT_TRUE(RunEventsUntil([&] { return listener.Answered() > 0; }, 5000));
        }
        ASSERT_TRUE(RunEventsUntil([&] { return listener.Finished(); }, 10 * 60 * 1000));
        EXPECT_EQ(listener.outcome().kind, Kind::WrongState);
        EXPECT_NE(listener.outcome().reason.find("state does not match"), std::string::npos);
    }
    posix::ResetEventLoop();
}
#else
// The port is the listener's alone: another program can't bind it too, not
// with SO_REUSEADDR either (which would let it take the sign-in's answer).
TEST(RedirectListener, NoOtherSocketCanBindItsPort) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    Listening l;
    ASSERT_NE(l.port, 0);
    SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(other, INVALID_SOCKET);
    BOOL reuse = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(l.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    closesocket(other);
    WSACleanup();
    const std::string page = l.Ask(Get("/?code=c5&state=s7Tate-_x"));
    ASSERT_TRUE(l.Finish());
    EXPECT_EQ(l.listener.outcome().code, "c5");
}

TEST(RedirectListener, GivesUpWhenTheBrowserNeverAnswers) {
    RedirectListener listener;
    ASSERT_NE(listener.Start(kState, 300), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return listener.Finished(); }, 5000));
    EXPECT_EQ(listener.outcome().kind, Kind::TimedOut);
}
#endif

}  // namespace
}  // namespace pelvar
