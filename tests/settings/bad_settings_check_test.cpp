// Settings that a check can't understand, from the user's file, the
// machine-wide defaults and the policies (the real registry under Wine), in
// whole checks against the project's POP3 test server: the check fails with
// the reason, and not one line reaches the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oauth/check_account.h"
#include "settings/settings_store.h"
#include "mailcheck/check_controller.h"
#include "platform/events.h"
#include "platform/files.h"
#include "tests/settings/machine_defaults.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

std::string ServerCert(const std::string& name) { return std::string(PELVAR_TEST_CERTS) + "/" + name; }
std::string ClientCert(const std::string& name) {
#ifdef _WIN32
    // Wine maps drive Z: to the Unix root by default, so a Unix path becomes a Windows one by
    // putting the drive in front and turning the slashes: "/certs/ca.pem" gives "Z:\certs\ca.pem".
    std::string path = "Z:" + ServerCert(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return ServerCert(name);
#endif
}

// One check as pelvar-check runs it, its notifications recorded.
class CheckRun : public EventReceiver {
public:
    // The target exists before there is a controller, because Run hands it to the controller it
    // makes. From then on the check's notifications arrive in OnEvent of this object.
    CheckRun() { target_ = CreateTarget("BADSETTINGSCHECK", "check", nullptr, this, Unhandled::AnswerZero); }
    // The controller was given the target, so it goes first and can't notify a target already
    // destroyed. The class is unregistered last, since Windows refuses that while a window of the
    // class exists.
    ~CheckRun() override {
        controller_.reset();
        if (target_ != nullptr) {
            DestroyTarget(target_);
            UnregisterTargetClass("BADSETTINGSCHECK");
        }
    }

    // Starts the check and then handles events until OnEvent has seen CheckFinished or the limit
    // of 120000 runs out. finished_ is never set back, so one CheckRun serves one check: a second
    // Run would find it true at once.
    bool Run(const CheckRequest& request, const std::string& directory) {
        controller_ = std::make_unique<CheckController>(target_, kCheckNotifyTable);
        controller_->Start(request, directory.c_str());
        return RunEventsUntil([this] { return finished_; }, 120000);
    }
    const Lines& notifications() const { return notifications_; }

    // Turns each check notification into one line, in the order of arrival. Other messages are
    // left alone by returning false, with result already set to 0.
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        if (message != static_cast<unsigned>(kCheckNotifyTable.message)) return false;
        const int code = static_cast<int>(wParam);
        std::string line = CheckNotifyName(code);
        // For these two codes lParam points to the failure, and its text is added after the name.
        // The expected lists below are built in the same form, the name, a blank and the text of
        // the failure code.
        if (code == CheckFailed || code == CheckScanFailed) line += " " + CheckFailureOf(lParam)->Text();
        // Here lParam is the path of a file made for the new item, and the receiver is the one who
        // removes it.
        if (code == CheckNewItem) DeleteFileAt(reinterpret_cast<const char*>(lParam));
        notifications_.push_back(line);
        // Set after the line is stored, so that "CheckFinished" is already in the list when Run
        // stops waiting.
        if (code == CheckFinished) finished_ = true;
        return true;
    }

private:
    Target target_ = nullptr;
    std::unique_ptr<CheckController> controller_;
    Lines notifications_;
    bool finished_ = false;
};

enum class From { File, Machine, ComputerPolicy, UserPolicy };

// One setting with a value that must stop the check. The flag number says which of n and text is
// used and the other is ignored; rows from the file use text whatever the flag says, as a file
// holds nothing else.
struct BadValue {
    const char* key;
    From from;
    bool number;  // a number (REG_DWORD on Windows), else a text
    std::uint32_t n;
    const char* text;
    FailureCode expected;
};

// Twenty pairs of hex digits, the length of a SHA-1 digest, where a SHA-256 digest has thirty-two.
// The rows expect such a pin to stop the check, not to be passed over as if none were set.
constexpr const char kSha1[] = "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D";
// A digest in another notation, with a prefix and base64 in place of hex digits. It must be
// refused as well.
constexpr const char kSha256Prefixed[] = "sha256/47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

// TrustedCertificate rows run with Security 1 (STLS) in the file.
const BadValue kBadValues[] = {
    {"Security", From::File, false, 0, "3", FailureCode::SecurityNotUnderstood},
    {"Security", From::File, false, 0, "tls", FailureCode::SecurityNotUnderstood},
    {"Security", From::File, false, 0, "-1", FailureCode::SecurityNotUnderstood},
    {"Security", From::File, false, 0, "1x", FailureCode::SecurityNotUnderstood},
    {"Security", From::File, false, 0, "", FailureCode::SecurityNotUnderstood},
    {"Security", From::Machine, true, 7, "", FailureCode::SecurityNotUnderstood},
    {"Security", From::Machine, false, 0, "tls", FailureCode::SecurityNotUnderstood},
    {"Security", From::ComputerPolicy, true, 3, "", FailureCode::SecurityNotUnderstood},
    {"Security", From::UserPolicy, true, 0xFFFFFFFF, "", FailureCode::SecurityNotUnderstood},
    {"Security", From::UserPolicy, false, 0, "stls", FailureCode::SecurityNotUnderstood},
    {"AuthMethod", From::File, false, 0, "7", FailureCode::LoginNotUnderstood},
    {"AuthMethod", From::File, false, 0, "oauth", FailureCode::LoginNotUnderstood},
    {"AuthMethod", From::Machine, true, 3, "", FailureCode::LoginNotUnderstood},
    {"AuthMethod", From::ComputerPolicy, true, 4, "", FailureCode::LoginNotUnderstood},
    {"AuthMethod", From::UserPolicy, false, 0, "password", FailureCode::LoginNotUnderstood},
    {"TrustedCertificate", From::File, false, 0, kSha1, FailureCode::PinNotUnderstood},
    {"TrustedCertificate", From::File, false, 0, kSha256Prefixed, FailureCode::PinNotUnderstood},
    {"TrustedCertificate", From::Machine, false, 0, "not a fingerprint", FailureCode::PinNotUnderstood},
    {"TrustedCertificate", From::ComputerPolicy, false, 0, kSha1, FailureCode::PinNotUnderstood},
    {"TrustedCertificate", From::UserPolicy, false, 0, "AB:CD", FailureCode::PinNotUnderstood},
};

const char* FromName(From from) {
    switch (from) {
    case From::File: return "file";
    case From::Machine: return "machine-wide";
    case From::ComputerPolicy: return "computer policy";
    case From::UserPolicy: return "user policy";
    }
    // Not reached for the four enumerators; it gives the function a result for a value outside
    // them.
    return "?";
}

// Joins suite and test name with a dot. The result names the registry keys of the test on Windows,
// so two tests don't share one. It works only while a test runs, because GoogleTest has no current
// test otherwise.
std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

class BadSettingsCheck : public ::testing::Test {
protected:
    // The account in the file (alice at the server), the key of the case put
    // where it says; then one check as pelvar-check makes it from them.
    Lines Check(const BadValue* bad, const std::string& extraLine, TestServer& server) {
        // Declared before the objects that use its path, so it is destroyed after them. Each call
        // has a folder, defaults and policies of its own, and nothing is carried from one row to
        // the next.
        TempDir dir;
        TestMachineDefaults machine(dir.Path(), TestName());
        TestPolicies policies(dir.Path(), TestName());
        const std::string file = dir.File("settings.ini");
        // extraLine must bring its own line end, because the bad key is appended straight after
        // it.
        std::string text = "[Pelvar Lite LAN]\nServer=localhost\nPort=" + std::to_string(server.Port()) +
                           "\nUsername=alice\nPassword=" + ObscuredPasswordForm("secret") + "\n" + extraLine;
        if (bad != nullptr && bad->from == From::File) text += std::string(bad->key) + "=" + bad->text + "\n";
        EXPECT_TRUE(WriteFile(file, text));
        if (bad != nullptr && bad->from != From::File) {
            // Worked out for machine-wide rows too, but used only in the policy branch below.
            const AdminSource which =
                bad->from == From::UserPolicy ? AdminSource::UserPolicy : AdminSource::ComputerPolicy;
            if (bad->from == From::Machine)
                bad->number ? machine.SetNumber(bad->key, bad->n) : machine.SetText(bad->key, bad->text);
            else
                bad->number ? policies.SetNumber(which, bad->key, bad->n)
                            : policies.SetText(which, bad->key, bad->text);
        }
        SettingsStore store;
        // The paths of the two helpers keep the machine's real defaults and policies out of the
        // test.
        store.OpenSettings(kSettingsSection, file.c_str(), machine.KeyPath(), policies.KeyPath());
        // From here the request is filled from the resolved account alone. A value that wasn't
        // understood has to survive in the account for the check to fail on it.
        const CheckAccount account = ReadCheckAccount(store);
        CheckRequest request;
        request.server = account.server;
        request.port = account.port;
        request.userName = account.username;
        request.password = account.password;
        request.seenFile = dir.File("seen.uidl");
        request.login = account.login;
        request.security = account.security;
        request.trustedCertificate = account.trustedCertificate;
        // Were the pin dropped, this CA would let the certificate through.
        request.caFile = ClientCert("ca.pem");
        CheckRun run;
        EXPECT_TRUE(run.Run(request, dir.Path()));
        return run.notifications();
    }
};

// A server that offers the upgrade to TLS with a certificate the test CA vouches for. With
// Security=1 and nothing else wrong, a check gets as far as the login.
ServerConfig StlsServer() {
    ServerConfig config;
    config.extra_args = {"--tls", "stls", "--tls-cert", ServerCert("good.pem"), "--tls-key", ServerCert("leaf.key")};
    return config;
}

TEST_F(BadSettingsCheck, AccountsAsTheyStandLogIn) {
    // The same account, understood: the server hears the login.
    TestServer server(StlsServer());
    ASSERT_TRUE(server.Started());
    // Failed checks end with CheckFinished too, so this shows only that the check ran to its end.
    // The proof of the login is the transcript below.
    EXPECT_EQ(Check(nullptr, "Security=1\n", server).back(), "CheckFinished");
    server.Stop();
    const Lines sent = server.Transcript();
    // The mark after the command shows that the name was sent once TLS was up, not before.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "USER alice [tls]"), sent.end());
}

TEST_F(BadSettingsCheck, NothingReachesTheServerWithASettingNotUnderstood) {
    for (const BadValue& bad : kBadValues) {
        SCOPED_TRACE(std::string(bad.key) + " " +
                     (bad.number ? std::to_string(bad.n) : "\"" + std::string(bad.text) + "\"") + " from the " +
                     FromName(bad.from));
        // A new server for each row, so a line in the transcript can only come from the check of
        // that row.
        TestServer server(StlsServer());
        ASSERT_TRUE(server.Started());
        // The Security rows get no good value in the file: it would win over the machine-wide one
        // under test, and for rows from the file the key would stand there twice.
        const std::string security = std::string(bad.key) == "Security" ? "" : "Security=1\n";
        const Lines got = Check(&bad, security, server);
        // The whole list is compared, so an extra notification between start and failure fails the
        // test as well.
        EXPECT_EQ(
            got, (Lines{"CheckStarted", std::string("CheckFailed ") + FailureCodeText(bad.expected), "CheckFinished"}));
        server.Stop();
        EXPECT_EQ(server.Transcript(), Lines{}) << "the server heard the client";
    }
}

}  // namespace
}  // namespace pelvar::test
