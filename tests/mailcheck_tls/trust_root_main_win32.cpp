// pelvar-trust-test-root add|remove FILE: the test CA (DER) into or out of the
// current user's root store of the Wine prefix, for a test script's run.
#include <cstdio>
#include <cstring>

#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/test_files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelvar-trust-test-root add|remove FILE\n");
        return 2;
    }
    const std::string der = pelvar::test::ReadFile(argv[2]);
    if (std::strcmp(argv[1], "add") == 0) return pelvar::test::AddTestRoot(der) ? 0 : 1;
    if (std::strcmp(argv[1], "remove") == 0) return pelvar::test::RemoveTestRoot(der) ? 0 : 1;
    return 2;
}
