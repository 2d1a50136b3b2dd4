// The counting allocator behind malloc_probe.h on Windows. There is no symbol
// interposition there: every module calls msvcrt.dll's malloc, calloc, realloc
// and free through its own import address table. The probe rewrites those
// entries in the program and in every module of ours it loaded (the stand-in
// DLLs, the deliverables; never the system's own DLLs) so that they lead here.
// Modules opened later are patched at the next call of any probe function.
//
// A block freed here may have been obtained before its module was patched, so
// the probe counts only blocks it handed out itself: their addresses sit in a
// fixed open-addressing table from VirtualAlloc (nothing here calls malloc).
// The request's caller is the return address, which tells whether the watched
// module asked.
#include <windows.h>
// After windows.h; version 2 names the kernel32 entry points (K32...).
#define PSAPI_VERSION 2
#include <psapi.h>

#include <cstddef>
#include <cstring>

#include "malloc_probe.h"
#include "malloc_probe_state.h"

namespace {

using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using FreeFn = void(__cdecl*)(void*);

MallocFn crtMalloc;
CallocFn crtCalloc;
ReallocFn crtRealloc;
FreeFn crtFree;

using mallocprobe::refused;

mallocprobe::ProbeState& state = mallocprobe::probeState;

// ---- the blocks handed out, keyed by address -------------------------------------

constexpr std::size_t kSlots = std::size_t{1} << 20;  // 8 MiB of addresses
const std::uintptr_t kTombstone = 1;
std::uintptr_t* slots;  // 0 empty, kTombstone removed, else a block's address
SRWLOCK tableLock = SRWLOCK_INIT;

std::size_t slotOf(std::uintptr_t address) { return (address >> 4) * 0x9E3779B97F4A7C15u >> 44; }

void track(void* block) {
    if (block == nullptr) return;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    AcquireSRWLockExclusive(&tableLock);
    for (std::size_t i = slotOf(address), probes = 0; probes < kSlots; i = (i + 1) % kSlots, ++probes) {
        if (slots[i] == 0 || slots[i] == kTombstone) {
            slots[i] = address;
            state.live.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    ReleaseSRWLockExclusive(&tableLock);
}

// True when `block` was handed out here (it is then forgotten).
bool untrack(void* block) {
    if (block == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    bool found = false;
    AcquireSRWLockExclusive(&tableLock);
    for (std::size_t i = slotOf(address), probes = 0; probes < kSlots && slots[i] != 0;
         i = (i + 1) % kSlots, ++probes) {
        if (slots[i] == address) {
            slots[i] = kTombstone;
            state.live.fetch_sub(1, std::memory_order_relaxed);
            found = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&tableLock);
    return found;
}

// ---- the replacements --------------------------------------------------------------

bool watched(const void* caller) { return state.watches(caller, GetCurrentThreadId()); }

void* granted(bool isWatched, void* block, std::size_t size) {
    track(block);
    if (isWatched) state.recordBlock(block, size);
    return block;
}

void* __cdecl countingMalloc(std::size_t size) {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, crtMalloc(size), size);
}

void* __cdecl countingCalloc(std::size_t count, std::size_t size) {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, crtCalloc(count, size), count * size);
}

void* __cdecl countingRealloc(void* block, std::size_t size) {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    if (block != nullptr && size == 0) {  // msvcrt frees the block and returns null
        untrack(block);
        state.forgetBlock(block);
        return crtRealloc(block, 0);
    }
    void* moved = crtRealloc(block, size);
    if (moved == nullptr) return nullptr;  // the block stays as it was
    // A block of a watched request stays watched at its new size.
    const bool wasWatched = state.forgetBlock(block);
    if (block == nullptr || untrack(block)) track(moved);
    if (isWatched || wasWatched) state.recordBlock(moved, size);
    return moved;
}

void __cdecl countingFree(void* block) {
    untrack(block);
    state.forgetBlock(block);
    crtFree(block);
}

// ---- import table patching ---------------------------------------------------------

struct Replacement {
    const char* name;
    void* function;
};
const Replacement kReplacements[] = {
    {"malloc", reinterpret_cast<void*>(&countingMalloc)},
    {"calloc", reinterpret_cast<void*>(&countingCalloc)},
    {"realloc", reinterpret_cast<void*>(&countingRealloc)},
    {"free", reinterpret_cast<void*>(&countingFree)},
};

template <typename T>
T* at(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

const IMAGE_NT_HEADERS* headersOf(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    return at<const IMAGE_NT_HEADERS>(module, dos->e_lfanew);
}

void patchImports(HMODULE module) {
    const IMAGE_DATA_DIRECTORY& directory =
        headersOf(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    for (auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (lstrcmpiA(at<const char>(module, import->Name), "msvcrt.dll") != 0) continue;
        if (import->OriginalFirstThunk == 0) continue;  // no names to match
        auto* names = at<IMAGE_THUNK_DATA>(module, import->OriginalFirstThunk);
        auto* entries = at<IMAGE_THUNK_DATA>(module, import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name =
                at<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData))->Name;
            for (const Replacement& replacement : kReplacements) {
                if (std::strcmp(name, replacement.name) != 0) continue;
                if (entries->u1.Function == reinterpret_cast<ULONGLONG>(replacement.function)) continue;
                DWORD protection;
                VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                               &protection);
                entries->u1.Function = reinterpret_cast<ULONGLONG>(replacement.function);
                VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, protection,
                               &protection);
            }
        }
    }
}

bool isSystemModule(HMODULE module) {
    char path[MAX_PATH];
    char windows[MAX_PATH];
    const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
    if (GetModuleFileNameA(module, path, sizeof path) == 0 || windowsLength == 0) return true;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(windowsLength),
                          windows, static_cast<int>(windowsLength)) == CSTR_EQUAL;
}

template <typename Function>
Function crtFunction(HMODULE crt, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(crt, name)));
}

// Patches every module of ours whose entries do not lead here yet (a module
// unloaded and loaded again may come back at the same address, unpatched); sets
// everything up on first use.
void patchLoadedModules() {
    static const bool ready = [] {
        const HMODULE crt = GetModuleHandleA("msvcrt.dll");
        crtMalloc = crtFunction<MallocFn>(crt, "malloc");
        crtCalloc = crtFunction<CallocFn>(crt, "calloc");
        crtRealloc = crtFunction<ReallocFn>(crt, "realloc");
        crtFree = crtFunction<FreeFn>(crt, "free");
        slots = static_cast<std::uintptr_t*>(
            VirtualAlloc(nullptr, kSlots * sizeof *slots, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        return crtMalloc && crtCalloc && crtRealloc && crtFree && slots;
    }();
    if (!ready) return;

    HMODULE modules[256];
    DWORD bytes = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
    const DWORD count = bytes / sizeof(HMODULE) < 256 ? bytes / sizeof(HMODULE) : 256;
    for (DWORD m = 0; m < count; ++m)
        if (!isSystemModule(modules[m])) patchImports(modules[m]);
}

}  // namespace

namespace mallocprobe {

bool available() {
    patchLoadedModules();
    // A request of this program must now pass through the counter.
    void* (*volatile obtain)(std::size_t) = &std::malloc;
    const std::int64_t before = state.live.load(std::memory_order_relaxed);
    void* block = obtain(16);
    const bool counting = state.live.load(std::memory_order_relaxed) == before + 1;
    std::free(block);
    return counting;
}

std::int64_t liveBlocks() {
    patchLoadedModules();
    return state.live.load(std::memory_order_relaxed);
}

void watchModule(const void* addressInModule) {
    patchLoadedModules();
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(addressInModule), &module)) {
        state.watch(0, 0);
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(module);
    state.watch(begin, begin + headersOf(module)->OptionalHeader.SizeOfImage);
}

void failRequest(std::int64_t k) {
    patchLoadedModules();
    state.failRequest(k);
}

void watchThisThread() {
    patchLoadedModules();
    state.watchThread(GetCurrentThreadId());
}

}  // namespace mallocprobe
