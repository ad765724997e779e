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

TestRootTrust::TestRootTrust(const std::string& derPath) : der_(ReadFile(derPath)) {
    if (der_.empty()) return;
    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    if (store == nullptr) return;
    active_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                               reinterpret_cast<const BYTE*>(der_.data()),
                                               static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                               nullptr) != 0;
    CertCloseStore(store, 0);
}

TestRootTrust::~TestRootTrust() {
    if (!active_) return;
    HCERTSTORE store = OpenUserRoot();
    if (store == nullptr) return;
    const CERT_CONTEXT* ours = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()), static_cast<DWORD>(der_.size()));
    if (ours != nullptr) {
        if (const CERT_CONTEXT* found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr))
            CertDeleteCertificateFromStore(found);  // frees found
        CertFreeCertificateContext(ours);
    }
    CertCloseStore(store, 0);
}

}  // namespace pelvar::test
