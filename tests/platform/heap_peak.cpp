// Every form of operator new and delete is replaced (sized, array and
// nothrow ones too), so that allocations and frees always pair up with the
// sanitizers' checks of matching kinds.
#include "platform/heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_Current{0};
std::atomic<size_t> g_Base{0};
std::atomic<size_t> g_Peak{0};

void* Allocate(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    size_t now = g_Current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_Peak.load();
    while (now > peak && !g_Peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Free(void* p) {
    if (!p) return;
    g_Current.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void* AllocateOrThrow(size_t n) {
    void* p = Allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace heap_peak {

void Reset() {
    g_Base = g_Current.load();
    g_Peak = g_Base.load();
}

size_t Peak() { return g_Peak.load() - g_Base.load(); }

}  // namespace heap_peak

void* operator new(size_t n) { return AllocateOrThrow(n); }
void* operator new[](size_t n) { return AllocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
