// The test CA in the current user's root store of the Wine prefix, for as long
// as the object lives; removed again when it goes. Natively the system's store
// is never touched: active() is false and the tests trust the CA by file.
#pragma once

#include <string>

namespace pelvar::test {

// The two steps alone, for a program that trusts the CA for a script's run.
bool AddTestRoot(const std::string& der);
bool RemoveTestRoot(const std::string& der);

class TestRootTrust {
public:
    // derPath: the CA certificate, DER-encoded, as a path of this process.
    explicit TestRootTrust(const std::string& derPath);
    ~TestRootTrust();
    TestRootTrust(const TestRootTrust&) = delete;
    TestRootTrust& operator=(const TestRootTrust&) = delete;

    bool active() const { return active_; }

private:
    std::string der_;
    bool active_ = false;
};

}  // namespace pelvar::test
