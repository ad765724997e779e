/*
 * Puts a DER certificate into the current user's root store and deletes it again through the
 * Windows certificate API. The guard object keeps the bytes it read, because removal finds the
 * certificate by its content, and it removes only what it managed to add.
 */
#include <windows.h>
#include <wincrypt.h>

#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/test_files.h"

namespace pelvar::test {
namespace {

// The registry's own provider: deleting through the system store would leave
// the certificate's key behind under Wine.
HCERTSTORE OpenUserRoot() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
}

}  // namespace

bool AddTestRoot(const std::string& der) {
    if (der.empty()) return false;
    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    if (store == nullptr) return false;
    // Replacing an existing entry lets the call succeed when the same root is already in the
    // store.
    const bool added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
    CertCloseStore(store, 0);
    return added;
}

bool RemoveTestRoot(const std::string& der) {
    HCERTSTORE store = OpenUserRoot();
    if (store == nullptr) return false;
    bool removed = false;
    // The search needs a context to compare with; this one belongs to no store and is freed
    // separately from the one found. If there is no match, the result stays false.
    const CERT_CONTEXT* ours = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    if (ours != nullptr) {
        if (const CERT_CONTEXT* found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr))
            removed = CertDeleteCertificateFromStore(found) != 0;  // frees found
        CertFreeCertificateContext(ours);
    }
    CertCloseStore(store, 0);
    return removed;
}

TestRootTrust::TestRootTrust(const std::string& derPath) : der_(ReadFile(derPath)) { active_ = AddTestRoot(der_); }

TestRootTrust::~TestRootTrust() {
    if (active_) RemoveTestRoot(der_);
}

}  // namespace pelvar::test
