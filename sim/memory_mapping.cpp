/*
 * Maps a file into memory and enters the address range in a fixed table, where a SIGBUS handler
 * looks up the address that faulted. A hit puts a fresh page there and sets the slot's flag, which
 * cut_short reads later. The table is made of atomics because the handler can interrupt a thread
 * anywhere and must not wait for a lock.
 */
#include "memory_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "state_files.h"

namespace msp430sim {

namespace {

// The mappings the handler guards: [first, end) of each, and whether a page
// of it had to be replaced. A slot is taken by setting first.
struct guarded
{
    std::atomic<uintptr_t> first{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

constexpr int kSlots = 16;
guarded g_guarded[kSlots];
struct sigaction g_previous;
std::once_flag g_installed;
uintptr_t g_pageSize = 4096;

void on_bus_error(int signal, siginfo_t* info, void* context)
{
    // mmap may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (guarded& g : g_guarded)
    {
        // A free slot has end 0, so no address matches it.
        if (at < g.first.load() || at >= g.end.load())
            continue;
        // Rounds down to the page start: with pages of 4096 bytes, 0x5123 becomes 0x5000.
        void* page = reinterpret_cast<void*>(at & ~(g_pageSize - 1));
        if (::mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED)
        {
            g.cut.store(true);
            errno = savedErrno;
            return;  // the access is made again, on zeros
        }
    }
    if ((g_previous.sa_flags & SA_SIGINFO) != 0)
        g_previous.sa_sigaction(signal, info, context);
    else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN)
        g_previous.sa_handler(signal);
    else
        ::sigaction(SIGBUS, &g_previous, nullptr);  // the fault comes again and ends the program
}

void install_handler()
{
    // Read before the handler is installed, as the handler relies on it.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_pageSize = static_cast<uintptr_t>(page);
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

int guard(uintptr_t first, uintptr_t end)
{
    std::call_once(g_installed, install_handler);
    for (int i = 0; i < kSlots; ++i)
    {
        // Reset on each round, because a failed exchange stores the value it found here.
        uintptr_t free = 0;
        if (g_guarded[i].first.compare_exchange_strong(free, first))
        {
            // end is set last: until then the range is empty to the handler, and an old flag is
            // already gone.
            g_guarded[i].cut.store(false);
            g_guarded[i].end.store(end);
            return i;
        }
    }
    return -1;  // more mappings at once than slots: these go unguarded
}

void unguard(int slot)
{
    // Clearing first frees the slot for another thread, so end must go before it, or it could wipe
    // the new owner's.
    g_guarded[slot].end.store(0);
    g_guarded[slot].first.store(0);
}

}  // namespace

memory_mapping::~memory_mapping()
{
    // Given up before the unmapping, since the addresses may be reused at once and their faults
    // are not this mapping's.
    if (m_slot >= 0)
        unguard(m_slot);
    if (m_base != nullptr)
        ::munmap(m_base, m_size);
}

void memory_mapping::map(int fd, size_t size, const std::filesystem::path& path, bool shared)
{
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, shared ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    // Thrown before a member is set, so the destructor has nothing to undo.
    if (base == MAP_FAILED)
        throw std::runtime_error(system_error_text("Cannot map", path));
    m_base = static_cast<uint8_t*>(base);
    m_size = size;
    m_slot = guard(reinterpret_cast<uintptr_t>(m_base), reinterpret_cast<uintptr_t>(m_base) + size);
}

bool memory_mapping::cut_short() const
{
    // Set only when a missing page is touched, so ask after using the bytes.
    return m_slot >= 0 && g_guarded[m_slot].cut.load();
}

}  // namespace msp430sim
