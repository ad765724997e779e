// The reasons a failed check carries: the texts the tray tip, the trace and
// the log show, and the Winsock errors a connection attempt maps onto them.
#include "mailcheck/check_failure.h"

#include "mailcheck/check_controller.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pelvar {
namespace {

// Two reasons with one text could not be told apart in the tip or the log.
TEST(CheckFailure, EveryReasonHasATextAndANameOfItsOwn) {
    std::set<std::string> texts, names;
    int count = 0;
#define PELVAR_COUNT_FAILURE(name, text) ++count;
    PELVAR_CHECK_FAILURES(PELVAR_COUNT_FAILURE)
#undef PELVAR_COUNT_FAILURE
    for (int i = 1; i <= count; ++i) {
        const auto code = static_cast<FailureCode>(i);
        const std::string text = FailureCodeText(code);
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_LE(text.size(), kMaxFailureTextLength) << text;
        EXPECT_TRUE(texts.insert(text).second) << "twice: " << text;
        EXPECT_TRUE(names.insert(FailureCodeName(code)).second) << "twice: " << FailureCodeName(code);
    }
    EXPECT_STREQ(FailureCodeText(FailureCode::None), "");
    EXPECT_STREQ(FailureCodeName(FailureCode::None), "None");
    // A number past the rows is no reason, not a read beyond them.
    EXPECT_STREQ(FailureCodeText(static_cast<FailureCode>(count + 1)), "");
    EXPECT_STREQ(FailureCodeName(static_cast<FailureCode>(count + 1)), "None");
}

TEST(CheckFailure, TheDetailFollowsTheTextOnlyWhenThereIsOne) {
    EXPECT_EQ((CheckFailure{FailureCode::ReceiveTimeout}.Text()), "receive time-out");
    EXPECT_EQ((CheckFailure{FailureCode::TopNotSent, 10054}.Text()), "TOP not sent (10054)");
    EXPECT_EQ((CheckFailure{FailureCode::None, 10054}.Text()), "");
    EXPECT_FALSE(CheckFailure{}.failed());
}

// The tip gives the server's own reason after the text, within the room the
// tip has; the text alone stays what the log writes.
TEST(CheckFailure, TheServersReasonFollowsInTheTipWithinItsRoom) {
    const struct {
        CheckFailure failure;
        const char* shown;
    } cases[] = {
        {{FailureCode::OAuthRefused, 0, "invalid token"}, "OAuth login fail: invalid token"},
        {{FailureCode::OAuthRefused, 0, "Authentication failure: unknown user"}, "OAuth login fail: Authentication"},
        {{FailureCode::OAuthRefused, 0, "bad            token"}, "OAuth login fail: bad"},
        {{FailureCode::OAuthRefused, 0, ""}, "OAuth login fail"},
        {{FailureCode::ReceiveTimeout}, "receive time-out"},
        {{FailureCode::None, 0, "invalid token"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.Shown(), c.shown);
        EXPECT_LE(c.failure.Shown().size(), kMaxFailureTextLength);
        EXPECT_EQ(c.failure.Text(), FailureCodeText(c.failure.code));
    }
}

TEST(CheckFailure, ConnectErrorsMapOntoTheirReasonsKeepingTheNumber) {
    const struct {
        int error;
        FailureCode code;
        const char* text;
        int addresses = 1;            // of the name, failed alike
        const char* shown = nullptr;  // in the tip, when not the text
    } cases[] = {
        {11001, FailureCode::HostNotFound, "host not found (11001)"},
        {11002, FailureCode::HostNotFound, "host not found (11002)"},
        {11003, FailureCode::HostNotFound, "host not found (11003)"},
        // A name with no address (of the families asked for) has no number to give.
        {11004, FailureCode::NoAddress, "no address for the name"},
        {10061, FailureCode::ConnectionRefused, "connection refused (10061)"},
        {10060, FailureCode::ConnectTimedOut, "connection timed out (10060)"},
        {10050, FailureCode::NetworkUnreachable, "network unreachable (10050)"},
        {10051, FailureCode::NetworkUnreachable, "network unreachable (10051)"},
        {10065, FailureCode::NetworkUnreachable, "network unreachable (10065)"},
        {10013, FailureCode::ConnectFailed, "unable to connect (10013)"},
        // Every address of the name failed alike: the tip has room for the reason alone.
        {10061, FailureCode::ConnectionRefused, "connection refused (10061) at 2 addresses", 2,
         "connection refused (10061)"},
        {10051, FailureCode::NetworkUnreachable, "network unreachable (10051) at 3 addresses", 3,
         "network unreachable (10051)"},
        {11001, FailureCode::HostNotFound, "host not found (11001)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CheckFailure failure = ConnectFailure(c.error, c.addresses);
        EXPECT_EQ(failure.code, c.code) << c.error;
        EXPECT_EQ(failure.detail, c.code == FailureCode::NoAddress ? 0 : c.error);
        EXPECT_EQ(failure.Text(), c.text);
        EXPECT_EQ(failure.Shown(), c.shown != nullptr ? c.shown : c.text);
    }
}

// The settings a check refuses before it sends anything.
TEST(SettingsFault, OnlyChoicesItKnowsAndAFingerprintWithTls) {
    const std::string pin(64, 'a');
    const std::string sha1 = "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D";
    constexpr auto kPassword = LoginMethod::Password, kApop = LoginMethod::Apop, kOAuth = LoginMethod::OAuth;
    constexpr std::nullopt_t kNotUnderstoodLogin = std::nullopt;
    const struct {
        std::int32_t security;
        std::optional<LoginMethod> login;
        std::string pin;
        FailureCode expected;
    } cases[] = {
        {0, kPassword, "", FailureCode::None},
        {2, kOAuth, pin, FailureCode::None},
        {1, kApop, "AA:" + pin, FailureCode::PinNotUnderstood},  // 66 digits
        {0, kPassword, sha1, FailureCode::None},                 // no certificate to refuse
        {3, kPassword, "", FailureCode::SecurityNotUnderstood},
        {-1, kPassword, "", FailureCode::SecurityNotUnderstood},
        {3, kNotUnderstoodLogin, sha1, FailureCode::SecurityNotUnderstood},
        {0, kNotUnderstoodLogin, "", FailureCode::LoginNotUnderstood},
        {2, kNotUnderstoodLogin, "", FailureCode::LoginNotUnderstood},
        {1, kPassword, sha1, FailureCode::PinNotUnderstood},
        {2, kPassword, "sha256/" + pin, FailureCode::PinNotUnderstood},
        {2, kOAuth, "garbage", FailureCode::PinNotUnderstood},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.security) + " " +
                     (c.login ? std::to_string(AuthMethodNumber(*c.login)) : "none") + " " + c.pin);
        EXPECT_EQ(SettingsFault(c.security, c.login, c.pin).code, c.expected);
    }
}

}  // namespace
}  // namespace pelvar
