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
        FailureCode expected;
    };
    const std::string other(64, 'a');
    const char* const none = "";
    const Case cases[] = {
        {0, none, false, FailureCode::None},
        {kTlsUntrustedRoot, none, false, FailureCode::CertUntrustedRoot},
        {kTlsPartialChain, none, false, FailureCode::CertPartialChain},
        // What trusting can't mend is named first.
        {kTlsUntrustedRoot | kTlsNameMismatch, none, false, FailureCode::CertNameMismatch},
        {kTlsPartialChain | kTlsExpired, none, false, FailureCode::CertExpired},
        {kTlsNotYetValid, none, false, FailureCode::CertNotYetValid},
        {kTlsWrongUsage | kTlsUntrustedRoot, none, false, FailureCode::CertWrongUsage},
        {kTlsOtherChainError, none, false, FailureCode::CertChainError},
        {kTlsRevoked | kTlsNameMismatch, none, false, FailureCode::CertRevoked},
        // A matching pin stands in for the issuer, and for nothing else.
        {kTlsUntrustedRoot, kDigits, false, FailureCode::None},
        {kTlsPartialChain, kDigits, false, FailureCode::None},
        {kTlsUntrustedRoot | kTlsNameMismatch, kDigits, false, FailureCode::CertNameMismatch},
        {kTlsUntrustedRoot | kTlsExpired, kDigits, false, FailureCode::CertExpired},
        {kTlsNotYetValid, kDigits, false, FailureCode::CertNotYetValid},
        {kTlsUntrustedRoot | kTlsWrongUsage, kDigits, false, FailureCode::CertWrongUsage},
        {kTlsRevoked, kDigits, false, FailureCode::CertRevoked},
        {kTlsOtherChainError, kDigits, false, FailureCode::CertChainError},
        // Another certificate of an untrusted issuer: the pin changed.
        {kTlsUntrustedRoot, other.c_str(), false, FailureCode::CertPinChanged},
        // A chain that holds needs no pin, whatever one says.
        {0, other.c_str(), false, FailureCode::None},
        // The administrator's pin admits its certificate only, a valid chain or not.
        {0, other.c_str(), true, FailureCode::CertPinChanged},
        {kTlsUntrustedRoot, kDigits, true, FailureCode::None},
        {0, kDigits, true, FailureCode::None},
        {kTlsUntrustedRoot | kTlsNameMismatch, kDigits, true, FailureCode::CertNameMismatch},
        {kTlsExpired, kDigits, true, FailureCode::CertExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.checks) + " pin " + c.pin + (c.strict ? " strict" : ""));
        EXPECT_EQ(JudgeCertificate(c.checks, kDigits, CertificatePin{c.pin, c.strict}), c.expected);
    }
    EXPECT_TRUE(TrustCanHelp(FailureCode::CertUntrustedRoot));
    EXPECT_TRUE(TrustCanHelp(FailureCode::CertPinChanged));
    for (FailureCode f : {FailureCode::CertNameMismatch, FailureCode::CertExpired, FailureCode::CertNotYetValid,
                          FailureCode::CertWrongUsage, FailureCode::CertRevoked, FailureCode::CertChainError})
        EXPECT_FALSE(TrustCanHelp(f)) << FailureCodeText(f);
}

}  // namespace
}  // namespace pelvar
