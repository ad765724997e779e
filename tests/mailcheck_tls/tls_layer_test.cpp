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
        bool strict;  // the administrator's pin
        TlsFailure expected;
    };
    const std::string other(64, 'a');
    const char* const none = "";
    const Case cases[] = {
        {0, none, false, TlsFailure::kNone},
        {kTlsUntrustedRoot, none, false, TlsFailure::kUntrustedRoot},
        {kTlsPartialChain, none, false, TlsFailure::kPartialChain},
        // What trusting can't mend is named first.
        {kTlsUntrustedRoot | kTlsNameMismatch, none, false, TlsFailure::kNameMismatch},
        {kTlsPartialChain | kTlsExpired, none, false, TlsFailure::kExpired},
        {kTlsNotYetValid, none, false, TlsFailure::kNotYetValid},
        {kTlsWrongUsage | kTlsUntrustedRoot, none, false, TlsFailure::kWrongUsage},
        {kTlsOtherChainError, none, false, TlsFailure::kChainError},
        {kTlsRevoked | kTlsNameMismatch, none, false, TlsFailure::kRevoked},
        // A matching pin stands in for the issuer, and for nothing else.
        {kTlsUntrustedRoot, kDigits, false, TlsFailure::kNone},
        {kTlsPartialChain, kDigits, false, TlsFailure::kNone},
        {kTlsUntrustedRoot | kTlsNameMismatch, kDigits, false, TlsFailure::kNameMismatch},
        {kTlsUntrustedRoot | kTlsExpired, kDigits, false, TlsFailure::kExpired},
        {kTlsNotYetValid, kDigits, false, TlsFailure::kNotYetValid},
        {kTlsUntrustedRoot | kTlsWrongUsage, kDigits, false, TlsFailure::kWrongUsage},
        {kTlsRevoked, kDigits, false, TlsFailure::kRevoked},
        {kTlsOtherChainError, kDigits, false, TlsFailure::kChainError},
        // Another certificate of an untrusted issuer: the pin changed.
        {kTlsUntrustedRoot, other.c_str(), false, TlsFailure::kPinChanged},
        // A chain that holds needs no pin, whatever one says.
        {0, other.c_str(), false, TlsFailure::kNone},
        // The administrator's pin admits its certificate only, a valid chain or not.
        {0, other.c_str(), true, TlsFailure::kPinChanged},
        {kTlsUntrustedRoot, kDigits, true, TlsFailure::kNone},
        {0, kDigits, true, TlsFailure::kNone},
        {kTlsUntrustedRoot | kTlsNameMismatch, kDigits, true, TlsFailure::kNameMismatch},
        {kTlsExpired, kDigits, true, TlsFailure::kExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.checks) + " pin " + c.pin + (c.strict ? " strict" : ""));
        EXPECT_EQ(JudgeCertificate(c.checks, kDigits, CertificatePin{c.pin, c.strict}), c.expected);
    }
    EXPECT_TRUE(TrustCanHelp(TlsFailure::kUntrustedRoot));
    EXPECT_TRUE(TrustCanHelp(TlsFailure::kPinChanged));
    for (TlsFailure f : {TlsFailure::kNameMismatch, TlsFailure::kExpired, TlsFailure::kNotYetValid,
                         TlsFailure::kWrongUsage, TlsFailure::kRevoked, TlsFailure::kChainError})
        EXPECT_FALSE(TrustCanHelp(f)) << TlsFailureText(f);
}

}  // namespace
}  // namespace pelvar
