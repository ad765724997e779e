// NetworkUp from GetAdaptersAddresses; the watch as a thread that waits for
// NotifyAddrChange and looks again every few seconds all the same, since
// Wine's NotifyAddrChange never signals.
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/network.h"

namespace pelvar {
namespace {

constexpr DWORD kLookPeriodMs = 3000;
constexpr DWORD kSettleMs = 1000;

struct HandleClose {
    void operator()(HANDLE h) const {
        if (h != nullptr) CloseHandle(h);
    }
};
using EventHandle = std::unique_ptr<void, HandleClose>;

// What the thread and the program share; the thread keeps its own share.
struct WatchState {
    std::atomic<bool> stop{false};
    EventHandle wake;  // set to end the thread's wait
    HWND target = nullptr;
    unsigned message = 0;
};

std::shared_ptr<WatchState>& TheWatch() {
    static std::shared_ptr<WatchState> watch;
    return watch;
}

void RunWatch(std::shared_ptr<WatchState> state) {
    EventHandle changed(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    bool wasUp = NetworkUp();
    while (!state->stop.load()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = changed.get();
        HANDLE ignored = nullptr;
        const bool notifying = changed && NotifyAddrChange(&ignored, &overlapped) == ERROR_IO_PENDING;
        HANDLE waits[2] = {state->wake.get(), changed.get()};
        const DWORD woke = WaitForMultipleObjects(notifying ? 2 : 1, waits, FALSE, kLookPeriodMs);
        if (notifying) CancelIPChangeNotify(&overlapped);
        if (state->stop.load()) return;
        const bool up = NetworkUp();
        if (woke == WAIT_OBJECT_0 + 1 || up != wasUp) {
            PostMessageA(state->target, state->message, 0, 0);
            // A burst of changes (or a notification that keeps firing) is
            // told once a second at most.
            if (WaitForSingleObject(state->wake.get(), kSettleMs) == WAIT_OBJECT_0) return;
        }
        wasUp = up;
    }
}

}  // namespace

bool NetworkUp() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // Nothing known is taken as a network: a check is then tried as always.
    if (rc == ERROR_NO_DATA) return false;
    if (rc != NO_ERROR) return true;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->OperStatus == IfOperStatusUp) return true;
    }
    return false;
}

void WatchNetwork(Target target, unsigned message) {
    StopWatchingNetwork();
    auto state = std::make_shared<WatchState>();
    state->wake.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    state->target = static_cast<HWND>(target);
    state->message = message;
    if (!state->wake) return;
    try {
        std::thread(RunWatch, state).detach();
    } catch (const std::system_error&) {
        return;
    }
    TheWatch() = std::move(state);
}

void StopWatchingNetwork() {
    std::shared_ptr<WatchState> state = std::move(TheWatch());
    if (!state) return;
    state->stop.store(true);
    SetEvent(state->wake.get());
}

}  // namespace pelvar
