// The keepers of named-lock handles, the same on both sides; each side opens
// and closes the handle itself (named_lock_handle.h).
#include <mutex>
#include <string>

#include "platform/named_lock.h"
#include "platform/named_lock_handle.h"

namespace pelvar {
namespace {

// The handle the keepers of one name share; the program keeps one name at a
// time.
struct Kept {
    std::mutex guard;
    std::string name;
    int keepers = 0;
    std::intptr_t handle = kNoLockHandle;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

std::intptr_t KeptLockHandle(const char* name) {
    Kept& k = TheKept();
    const std::lock_guard<std::mutex> hold(k.guard);
    if (k.keepers == 0 || k.name != (name ? name : "")) return kNoLockHandle;
    if (k.handle == kNoLockHandle) k.handle = OpenLockHandle(name);
    return k.handle;
}

NamedLockKeeper::NamedLockKeeper(const char* name) {
    Kept& k = TheKept();
    const std::lock_guard<std::mutex> hold(k.guard);
    const std::string wanted = name ? name : "";
    if (k.keepers > 0 && k.name != wanted) return;
    k.name = wanted;
    ++k.keepers;
    counted_ = true;
}

NamedLockKeeper::~NamedLockKeeper() {
    if (!counted_) return;
    Kept& k = TheKept();
    const std::lock_guard<std::mutex> hold(k.guard);
    if (--k.keepers > 0) return;
    if (k.handle != kNoLockHandle) CloseLockHandle(k.handle);
    k.handle = kNoLockHandle;
}

}  // namespace pelvar
