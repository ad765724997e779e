/*
 * Checks where the refresh token of an account is kept and when the account counts as signed in.
 * Each test works on a settings file in a temporary directory of its own. Token functions and
 * SettingsStore are given the same path, which is how a saved or forgotten token changes the
 * answer of IsAccountComplete. Where the token lies depends on HasUserProtection, so two tests
 * branch on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text_bound.h"
#include "oauth/oauth_token_store.h"
#include "settings/settings_store.h"
#include "platform/storage.h"
#include "settings/settings_store.h"
#include "tests/support/test_files.h"
#include "tests/support/token_shape.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pelvar {
namespace {

std::string Slurp(const std::string& path) { return test::ReadFile(path); }

class TokenStore : public ::testing::Test {
protected:
    void SetUp() override {
        ini_ = dir_.File("PelvarLL_ann.ini");
        // Gives the file an ordinary setting first, so tokens are saved beside existing content.
        WriteProfileText(ini_, kSettingsSection, "Server", "pop.example");
    }
    test::TempDir dir_;
    std::string ini_;
};

TEST_F(TokenStore, KeepsTheTokenForTheUserAndNeverInTheClearInTheSettingsFile) {
    const std::string token = "1//0gRefresh-Token_with.chars~";
    std::string read;
    EXPECT_FALSE(LoadRefreshToken(ini_, read));
    ASSERT_TRUE(SaveRefreshToken(ini_, token));
    ASSERT_TRUE(LoadRefreshToken(ini_, read));
    EXPECT_EQ(read, token);
    EXPECT_EQ(Slurp(ini_).find(token), std::string::npos);
    // With user protection the token lies in the settings file itself, in protected form under
    // kRefreshTokenKey. Without it the token goes to a separate file that its owner alone may read
    // and write.
    if (HasUserProtection()) {
        EXPECT_NE(Slurp(ini_).find(kRefreshTokenKey), std::string::npos);
    } else {
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(stat(RefreshTokenFile(ini_).c_str(), &st), 0);
        // The mask removes the file type bits, which st_mode holds beside the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    }
    ForgetRefreshToken(ini_);
    // read still holds the token from the load above, so this also shows that a failed load
    // empties it.
    EXPECT_FALSE(LoadRefreshToken(ini_, read));
    EXPECT_EQ(read, "");
}

// Refresh tokens of real providers are opaque texts of a kilobyte or two and
// may grow as access tokens do: kept and read back whole up to the bound.
TEST_F(TokenStore, KeepsTokensOfRealSizeWhole) {
    for (const std::size_t size : {std::size_t{2400}, std::size_t{12 * 1024}, kMaxTokenLength}) {
        SCOPED_TRACE(size);
        const std::string token = test::MockShapedToken(size, 'r');
        ASSERT_TRUE(SaveRefreshToken(ini_, token));
        std::string read;
        ASSERT_TRUE(LoadRefreshToken(ini_, read));
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not kilobytes of
        // token.
        EXPECT_TRUE(read == token) << read.size() << " characters read back of " << size;
        EXPECT_EQ(Slurp(ini_).find(test::kMockTokenHeader), std::string::npos) << "the token in the clear";
    }
}

TEST_F(TokenStore, RefusesWhatIsNoTokenAndReadsDamageAsSignedOut) {
    // The line break matters most: written as it is, "a\nServer=evil" would add a second line to
    // the settings and set another key.
    for (const std::string& bad : {std::string(), std::string("a b"), std::string("a\nServer=evil"), std::string("a\r"),
                                   std::string(kMaxTokenLength + 1, 'x')})
        EXPECT_FALSE(SaveRefreshToken(ini_, bad)) << bad;
    std::string read;
    if (HasUserProtection()) {
        // The literal is split because the "D" would otherwise be read as a further hex digit of
        // \xA7.
        WriteProfileText(ini_, kSettingsSection, kRefreshTokenKey,
                         "\xA7"
                         "DPAPI:AAAA");
    } else {
        // A token with a blank is one SaveRefreshToken refuses, so finding it in the file means
        // damage.
        WriteProfileText(RefreshTokenFile(ini_), "OAuth", "RefreshToken", "has blank");
    }
    EXPECT_FALSE(LoadRefreshToken(ini_, read));
    EXPECT_EQ(read, "");
}

TEST_F(TokenStore, AnOAuthAccountIsCompleteOnlyWhenSignedIn) {
    SettingsStore store;
    store.OpenSettings(kSettingsSection, ini_.c_str(), nullptr);
    store.SetUsername("ann@example.com");
    store.SetAuthMethod(AuthMethodNumber(LoginMethod::OAuth));
    EXPECT_EQ(store.EffectiveAuthMethod(), LoginMethod::OAuth);
    store.SetOAuthTokenUrl("https://login.example/token");
    store.SetOAuthClientId("cid");
    EXPECT_EQ(IsAccountComplete(store), 0);  // no password is asked for, but no token either
    ASSERT_TRUE(SaveRefreshToken(ini_, "RT"));
    EXPECT_EQ(IsAccountComplete(store), 1);
    // The token is still stored here, so the missing client id alone makes the account incomplete;
    // below it is the other way round.
    store.SetOAuthClientId("");
    EXPECT_EQ(IsAccountComplete(store), 0);
    ForgetRefreshToken(ini_);
    store.SetOAuthClientId("cid");
    EXPECT_EQ(IsAccountComplete(store), 0);
}

TEST_F(TokenStore, AuthMethodAndUseApopTogether) {
    SettingsStore store;
    store.OpenSettings(kSettingsSection, ini_.c_str(), nullptr);
    struct Case {
        int authMethod, useApop;
        std::optional<LoginMethod> effective;  // none: not understood
    };
    constexpr std::nullopt_t kNone = std::nullopt;
    // Method 0 leaves the choice to UseAPOP, while 1 and 2 decide by themselves: {2, 1} stays
    // OAuth although UseAPOP is set.
    for (const Case c : {Case{0, 0, LoginMethod::Password}, Case{0, 1, LoginMethod::Apop},
                         Case{1, 0, LoginMethod::Apop}, Case{2, 1, LoginMethod::OAuth},
                         // Out of range: not understood, whatever UseAPOP says.
                         Case{7, 0, kNone}, Case{7, 1, kNone}}) {
        store.SetAuthMethod(c.authMethod);
        store.SetUseAPOP(c.useApop);
        EXPECT_EQ(store.EffectiveAuthMethod(), c.effective) << c.authMethod << " " << c.useApop;
    }
    store.SetOAuthClientSecret("s3cret");
    EXPECT_EQ(store.GetOAuthClientSecret(), "s3cret");
    // The store gives the secret back as it was set, but the file must not contain it as plain
    // text.
    EXPECT_EQ(Slurp(ini_).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace pelvar
