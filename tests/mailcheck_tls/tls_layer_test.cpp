// The TLS layer's own decisions: fingerprints as typed, and which failure a
// certificate's checks give.
#include <gtest/gtest.h>

#include "mailcheck/tls_layer.h"

namespace pelvar {
namespace {

const char kDigits[] = "8562b0529129241c4a2c4863c05de1a81fcecdb9c43047cacf16d224491ac97b";

TEST(TlsFingerprint, TypedFormsAndShown) {
    EXPECT_EQ(NormaliseFingerprint(kDigits), kDigits);
    EXPECT_EQ(NormaliseFingerprint(ShowFingerprint(kDigits)), kDigits);
    EXPECT_EQ(ShowFingerprint(kDigits).substr(0, 9), "85:62:B0:");
    EXPECT_EQ(NormaliseFingerprint(" 85 62 B0" + std::string(kDigits).substr(6)), kDigits);
    EXPECT_EQ(NormaliseFingerprint(std::string(kDigits) + "0"), "");      // 65 digits
    EXPECT_EQ(NormaliseFingerprint(std::string(kDigits).substr(1)), "");  // 63
    EXPECT_EQ(NormaliseFingerprint("g" + std::string(kDigits).substr(1)), "");
    EXPECT_EQ(NormaliseFingerprint(""), "");
}

TEST(TlsJudge, ChecksAndPins) {
    struct Case {
        unsigned checks;
        const char* pin;
        TlsFailure expected;
    };
    const std::string other(64, 'a');
    const Case cases[] = {
        {0, "", TlsFailure::kNone},
        {kTlsUntrustedRoot, "", TlsFailure::kUntrustedRoot},
        {kTlsPartialChain, "", TlsFailure::kPartialChain},
        // What trusting can't mend is named first.
        {kTlsUntrustedRoot | kTlsNameMismatch, "", TlsFailure::kNameMismatch},
        {kTlsPartialChain | kTlsExpired, "", TlsFailure::kExpired},
        {kTlsNotYetValid, "", TlsFailure::kNotYetValid},
        {kTlsWrongUsage | kTlsUntrustedRoot, "", TlsFailure::kWrongUsage},
        {kTlsOtherChainError, "", TlsFailure::kChainError},
        // A matching pin stands in for every check; a changed one fails even a clean chain.
        {kTlsUntrustedRoot | kTlsNameMismatch, kDigits, TlsFailure::kNone},
        {0, other.c_str(), TlsFailure::kPinChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checks);
        EXPECT_EQ(JudgeCertificate(c.checks, kDigits, c.pin), c.expected);
    }
    EXPECT_TRUE(TrustCanHelp(TlsFailure::kUntrustedRoot));
    EXPECT_TRUE(TrustCanHelp(TlsFailure::kPinChanged));
    EXPECT_FALSE(TrustCanHelp(TlsFailure::kNameMismatch));
}

}  // namespace
}  // namespace pelvar
