#include "platform/named_lock.h"

#include <windows.h>

namespace pelvar {

NamedLock::NamedLock(const char* name) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex is owned all the same: its last holder has gone.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

NamedLock::~NamedLock() {
    if (!held()) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace pelvar
