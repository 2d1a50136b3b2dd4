// HeapArray: sole owner of one malloc'd block of trivially copyable elements.
//
// The numerical code obtains its working arrays with malloc (element count widened
// to 64 bits before it is multiplied by the element size) and releases them with
// free. This wrapper makes that ownership explicit: the block is freed exactly once,
// on every path. A block that cannot be obtained is reported as a value
// (obtained() is false), never thrown: a plug-in must not throw at all, as the
// first exception a statically linked runtime throws takes thread-local storage
// that no unload gives back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

// Bytes of `count` elements of type T (none for a negative count), in 64 bits.
template <class T>
std::uint64_t elementBytes(std::int64_t count) {
    return static_cast<std::uint64_t>(count < 0 ? 0 : count) * sizeof(T);
}

inline std::uint64_t doubleBytes(std::int64_t count) { return elementBytes<double>(count); }

template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable<T>::value, "HeapArray holds plain data only");

public:
    HeapArray() noexcept = default;

    // Obtains room for `count` elements (contents indeterminate); obtained() tells
    // whether the heap gave it. A request for zero elements is no failure even
    // where malloc(0) returns a null pointer.
    explicit HeapArray(std::int64_t count) noexcept
        : data_(static_cast<T*>(std::malloc(bytesOf(count)))),
          obtained_(data_ != nullptr || bytesOf(count) == 0) {}

    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    HeapArray(HeapArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), obtained_(std::exchange(other.obtained_, true)) {}
    HeapArray& operator=(HeapArray&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            obtained_ = std::exchange(other.obtained_, true);
        }
        return *this;
    }
    ~HeapArray() { std::free(data_); }

    // False when the constructor's request was refused (the array is then empty).
    bool obtained() const noexcept { return obtained_; }

    // Sets the first `count` elements to all-zero bits (+0.0 for doubles).
    void fillZero(std::int64_t count) noexcept {
        if (count > 0) std::memset(data_, 0, static_cast<std::size_t>(count) * sizeof(T));
    }

    T* get() const noexcept { return data_; }
    T& operator[](std::int64_t index) const noexcept { return data_[index]; }

private:
    static std::size_t bytesOf(std::int64_t count) noexcept {
        return static_cast<std::size_t>(count < 0 ? 0 : count) * sizeof(T);
    }

    T* data_ = nullptr;
    bool obtained_ = true;  // an empty array lacks nothing
};

// A heap array in a plan of working memory: the count it obtains and the bytes it
// states come from one number, so an out-of-memory figure is what was asked for.
template <typename T>
struct HeapPiece {
    std::int64_t count;

    HeapArray<T> obtain() const noexcept { return HeapArray<T>(count); }
    std::uint64_t bytes() const noexcept { return elementBytes<T>(count); }
};
