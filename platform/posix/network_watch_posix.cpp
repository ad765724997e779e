// NetworkUp from getifaddrs; the watch as a netlink socket on the loop where
// there is one (Linux), else a look every few seconds.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

#include <poll.h>

#include <memory>

#include "platform/network.h"
#include "platform/posix/event_loop_posix.h"

namespace pelvar {
namespace {

constexpr unsigned kPollTimerId = 0x4E57;  // on the watch's own target
constexpr unsigned kPollPeriodMs = 3000;

// Learns of network changes in one of two ways: a netlink descriptor on the event loop, or a timer
// on its own target when fd is negative. Either way the target gets the message with both
// parameters 0, so the receiver has to ask NetworkUp itself.
struct Watch final : EventReceiver {
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        if (message == kTimerMessage && wParam == kPollTimerId) {
            const bool up = NetworkUp();
            // Speaks on a change only: readings of up, up, down post one message, at the third.
            if (up != wasUp) {
                wasUp = up;
                Tell();
            }
        }
        return true;
    }

    void Tell() const {
        if (target != nullptr) PostEvent(target, message, 0, 0);
    }

    // Empties the socket without blocking and throws the contents away, since NetworkUp asks the
    // system afresh. Unread messages would leave the descriptor readable and wake the loop again.
    void Drain() const {
        char buffer[8192];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
    }

    // The descriptor leaves the loop before it is closed, so the loop is not left polling a closed
    // or reused number.
    ~Watch() {
        if (fdWatch != 0) posix::UnwatchFd(fdWatch);
        if (fd >= 0) close(fd);
        if (pollTarget != nullptr) {
            DestroyTarget(pollTarget);
            UnregisterTargetClass("NETWATCHCLASS");
        }
    }

    Target target = nullptr;
    unsigned message = 0;
    int fd = -1;
    std::uint64_t fdWatch = 0;
    Target pollTarget = nullptr;
    bool wasUp = false;
};

std::unique_ptr<Watch>& TheWatch() {
    static std::unique_ptr<Watch> watch;
    return watch;
}

}  // namespace

bool NetworkUp() {
    ifaddrs* list = nullptr;
    // Nothing known is taken as a network: a check is then tried as always.
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    // Stops at the first interface that is up and not loopback; a machine with just "lo" up counts
    // as down.
    for (const ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next)
        up = (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_LOOPBACK) == 0;
    freeifaddrs(list);
    return up;
}

void WatchNetwork(Target target, unsigned message) {
    // The old watch has to go before the new one is built: its destructor unregisters the class
    // name that the new poll target may register.
    StopWatchingNetwork();
    auto owned = std::make_unique<Watch>();
    Watch* watch = owned.get();
    watch->target = target;
    watch->message = message;
    watch->wasUp = NetworkUp();
#ifdef __linux__
    watch->fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (watch->fd >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(watch->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(watch->fd);
            // A failed bind is treated like a failed socket, so the timer below takes over.
            watch->fd = -1;
        }
    }
    if (watch->fd >= 0) {
        watch->fdWatch = posix::WatchFd(watch->fd, POLLIN, [watch](short) {
            watch->Drain();
            // Posts on each wake-up, even when the state stays the same, such as when one address
            // replaces another.
            watch->wasUp = NetworkUp();
            watch->Tell();
        });
    }
#endif
    if (watch->fd < 0) {
        watch->pollTarget = CreateTarget("NETWATCHCLASS", "netwatch", nullptr, watch, Unhandled::AnswerZero);
        if (watch->pollTarget != nullptr) StartTimer(watch->pollTarget, kPollTimerId, kPollPeriodMs);
    }
    // Moving the pointer leaves the Watch where it is, so the raw pointer held by the callback or
    // poll target stays good.
    TheWatch() = std::move(owned);
}

void StopWatchingNetwork() { TheWatch().reset(); }

}  // namespace pelvar
