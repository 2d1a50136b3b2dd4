// ZeroedBlock: sole owner of one block of zero-filled memory, 64-byte aligned, that
// holds the working arrays of one computation.
//
// A call pays for its working memory where the memory is first touched: about a
// page fault per 4 KiB. So nothing here writes the block. On Linux a block of
// systemBlockBytes or more is mapped straight from the system: fresh anonymous
// pages read as zero, a page costs nothing until the arithmetic writes it, and the
// mapping is aligned to 2 MiB and advised for transparent huge pages, so that one
// fault brings in 2 MiB. Smaller blocks, and every block elsewhere, come from
// calloc, which hands out memory fresh from the system without writing it too
// (on Windows: the process heap's zeroed allocation, HeapAlloc with
// HEAP_ZERO_MEMORY). A request that cannot be met is reported by obtained(),
// never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "heap_array.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

class ZeroedBlock {
public:
    static constexpr std::uint64_t alignment = 64;
    static constexpr std::uint64_t pageBytes = 4096;
    static constexpr std::uint64_t hugePageBytes = std::uint64_t{2} << 20;
    // From this size on (Linux) a block is mapped from the system.
    static constexpr std::uint64_t systemBlockBytes = std::uint64_t{4} << 20;

    // The bytes a block of `bytes` usable bytes holds from the system or the heap
    // (the figure an out-of-memory error names): the block rounded up to whole
    // pages when it is mapped, else the request plus the slack that aligns it.
    static constexpr std::uint64_t heldBytes(std::uint64_t bytes) {
        if (bytes == 0) return 0;
        if (mappedFromSystem(bytes)) return roundUp(bytes, pageBytes);
        return bytes + alignment;
    }

    ZeroedBlock() noexcept = default;

    // Obtains `bytes` zero-filled bytes; obtained() tells whether it could. Zero
    // bytes obtain nothing and are no failure.
    explicit ZeroedBlock(std::uint64_t bytes) noexcept {
        if (bytes == 0) return;
        if (bytes > SIZE_MAX - hugePageBytes) {
            obtained_ = false;
            return;
        }
        if (mappedFromSystem(bytes)) {
            map(static_cast<std::size_t>(roundUp(bytes, pageBytes)));
        } else {
            held_ = std::calloc(1, static_cast<std::size_t>(bytes + alignment));
            data_ = alignUp(held_);
        }
        obtained_ = data_ != nullptr;
    }

    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ZeroedBlock(ZeroedBlock&& other) noexcept { *this = std::move(other); }
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept {
        if (this != &other) {
            release();
            held_ = std::exchange(other.held_, nullptr);
            mappedBytes_ = std::exchange(other.mappedBytes_, 0);
            data_ = std::exchange(other.data_, nullptr);
            obtained_ = std::exchange(other.obtained_, true);
        }
        return *this;
    }
    ~ZeroedBlock() { release(); }

    // False when the constructor's request was refused (the block is then empty).
    bool obtained() const noexcept { return obtained_; }
    void* get() const noexcept { return data_; }

private:
    static constexpr std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) {
        return (value + step - 1) / step * step;
    }

    static constexpr bool mappedFromSystem(std::uint64_t bytes) {
#if defined(__linux__)
        return bytes >= systemBlockBytes;
#else
        (void)bytes;
        return false;
#endif
    }

    static void* alignUp(void* block) noexcept {
        if (block == nullptr) return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        return reinterpret_cast<void*>((address + (alignment - 1)) & ~std::uintptr_t{alignment - 1});
    }

    // Maps `bytes` (whole pages) at a 2 MiB boundary: maps 2 MiB more than needed
    // and gives back the pieces before and after the aligned range.
    void map(std::size_t bytes) noexcept {
#if defined(__linux__)
        const std::size_t reserved = bytes + static_cast<std::size_t>(hugePageBytes);
        void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return;
        const auto start = reinterpret_cast<std::uintptr_t>(region);
        const std::uintptr_t aligned = (start + (hugePageBytes - 1)) & ~std::uintptr_t{hugePageBytes - 1};
        const std::size_t head = aligned - start;
        const std::size_t tail = reserved - head - bytes;
        if (head != 0) munmap(region, head);
        if (tail != 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        data_ = reinterpret_cast<void*>(aligned);
        held_ = data_;
        mappedBytes_ = bytes;
        // Only a hint: without it (or without huge pages) the block works alike.
        madvise(data_, bytes, MADV_HUGEPAGE);
#else
        (void)bytes;
#endif
    }

    void release() noexcept {
#if defined(__linux__)
        if (mappedBytes_ != 0) {
            munmap(held_, mappedBytes_);
            held_ = nullptr;
        }
#endif
        std::free(held_);
        held_ = nullptr;
        mappedBytes_ = 0;
        data_ = nullptr;
    }

    void* held_ = nullptr;         // what calloc returned, or the mapping
    std::size_t mappedBytes_ = 0;  // the mapping's length; 0 when from calloc
    void* data_ = nullptr;         // the aligned block
    bool obtained_ = true;         // an empty block lacks nothing
};

// A zero-filled block of `elements` elements of T in a plan of working memory: what
// it obtains and the bytes it states (as the system or heap hold them) come from
// one number.
template <typename T>
struct ZeroedPiece {
    std::int64_t elements;

    ZeroedBlock obtain() const noexcept { return ZeroedBlock(elementBytes<T>(elements)); }
    std::uint64_t bytes() const noexcept { return ZeroedBlock::heldBytes(elementBytes<T>(elements)); }
};
