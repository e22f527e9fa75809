// mapguard.cpp - GuardedMap and the process's SIGBUS handler.
#include "mapguard.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <sys/mman.h>

namespace {

// The ranges the handler knows, read by it without a lock: a slot is taken with `used`, then
// published by its length and start (start last), and withdrawn start first.
struct GuardSlot {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> cut{false};
};
constexpr int kGuardSlots = 64; // tables of open databases; more fall back to reading
GuardSlot g_MapGuards[kGuardSlots];
struct sigaction g_PreviousBus;
std::once_flag g_BusHandlerOnce;

void OnBus(int sig, siginfo_t *si, void *context) {
    auto at = reinterpret_cast<uintptr_t>(si->si_addr);
    for (GuardSlot &slot : g_MapGuards) {
        uintptr_t start = slot.start.load(std::memory_order_acquire);
        size_t length = slot.length.load(std::memory_order_acquire);
        if (start == 0 || at - start >= length)
            continue;
        // Zeros over the whole range, not just the page: a cut file ends at once, and a reader
        // half way through sees no mix of the file's pages and holes.
        void *p = mmap(reinterpret_cast<void *>(start), length, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p != MAP_FAILED) {
            slot.cut.store(true, std::memory_order_release);
            return; // the access runs again and reads 0
        }
        break;
    }
    if ((g_PreviousBus.sa_flags & SA_SIGINFO) && g_PreviousBus.sa_sigaction) {
        g_PreviousBus.sa_sigaction(sig, si, context);
        return;
    }
    if (!(g_PreviousBus.sa_flags & SA_SIGINFO) && g_PreviousBus.sa_handler != SIG_DFL &&
        g_PreviousBus.sa_handler != SIG_IGN) {
        g_PreviousBus.sa_handler(sig);
        return;
    }
    // The fault was not ours: the default action once the access runs again (a fault cannot be
    // ignored).
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &dfl, nullptr);
}

void InstallBusHandler() {
    struct sigaction sa = {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_PreviousBus);
}

} // namespace

bool GuardedMap::Map(int fd, size_t length) {
    Unmap();
    if (length == 0)
        return false;
    std::call_once(g_BusHandlerOnce, InstallBusHandler);
    int slot = -1;
    for (int i = 0; i < kGuardSlots && slot < 0; ++i) {
        bool expected = false;
        if (g_MapGuards[i].used.compare_exchange_strong(expected, true))
            slot = i;
    }
    if (slot < 0)
        return false;
    // The pages are in the page cache already (the check reads them all next): mapping them at
    // once costs a fraction of the faults one by one.
    void *p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
        g_MapGuards[slot].used.store(false);
        return false;
    }
    GuardSlot &s = g_MapGuards[slot];
    s.cut.store(false);
    s.length.store(length, std::memory_order_release);
    s.start.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    bytes_ = static_cast<const uint8_t *>(p);
    length_ = length;
    slot_ = slot;
    return true;
}

void GuardedMap::Unmap() {
    if (slot_ < 0)
        return;
    GuardSlot &s = g_MapGuards[slot_];
    s.start.store(0, std::memory_order_release);
    munmap(const_cast<uint8_t *>(bytes_), length_);
    s.length.store(0);
    s.used.store(false, std::memory_order_release);
    bytes_ = nullptr;
    length_ = 0;
    slot_ = -1;
}

bool GuardedMap::Cut() const {
    return slot_ >= 0 && g_MapGuards[slot_].cut.load(std::memory_order_acquire);
}
