/*
 * Binds the listed OpenSSL entry points once, on first use, and hands out the table only if the
 * library opened and each name was found.
 */
#include "platform/posix/openssl_library_posix.h"

#include "platform/posix/system_library_posix.h"

namespace pelvar {

namespace {

struct Loaded {
    SystemLibrary library{"libssl.so.3"};
    OpenSsl api;
    bool complete = false;

    Loaded() {
        complete = library.loaded();
// Bind stands before &&, so later names are still tried after a miss.
#define PELVAR_OPENSSL_BIND(name) complete = library.Bind(#name, api.name) && complete;
        PELVAR_OPENSSL_FUNCTIONS(PELVAR_OPENSSL_BIND)
#undef PELVAR_OPENSSL_BIND
    }
};

}  // namespace

const OpenSsl* LoadOpenSsl() {
    static const Loaded loaded;
    return loaded.complete ? &loaded.api : nullptr;
}

}  // namespace pelvar
