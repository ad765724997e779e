#include "platform/named_lock.h"

#include <mutex>
#include <string>

#include <windows.h>

namespace pelvar {
namespace {

// The mutex the keepers of one name share; the program keeps one name at a
// time.
struct Kept {
    std::mutex guard;
    std::string name;
    int keepers = 0;
    HANDLE mutex = nullptr;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

// The kept mutex for name, made at its first use; null when none is kept.
HANDLE KeptMutex(const char* name) {
    Kept& k = TheKept();
    const std::lock_guard<std::mutex> hold(k.guard);
    if (k.keepers == 0 || k.name != (name ? name : "")) return nullptr;
    if (!k.mutex) k.mutex = CreateMutexA(nullptr, FALSE, name);
    return k.mutex;
}

}  // namespace

NamedLock::NamedLock(const char* name) {
    HANDLE mutex = KeptMutex(name);
    kept_ = mutex != nullptr;
    if (!kept_) mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex is owned all the same: its last holder has gone.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        if (!kept_) CloseHandle(mutex);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

NamedLock::~NamedLock() {
    if (!held()) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    if (!kept_) CloseHandle(mutex);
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
    if (k.mutex) CloseHandle(k.mutex);
    k.mutex = nullptr;
}

}  // namespace pelvar
