/*
 * Constructor and destructor do nothing, so active_ keeps its initial false.
 */
#include "tests/mailcheck_tls/root_store.h"

namespace pelvar::test {

TestRootTrust::TestRootTrust(const std::string&) {}
TestRootTrust::~TestRootTrust() = default;

}  // namespace pelvar::test
