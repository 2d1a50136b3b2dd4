// HeapArray: sole owner of one malloc'd block of trivially copyable elements.
//
// The numerical code obtains its working arrays with malloc (element count widened
// to 64 bits before it is multiplied by the element size) and releases them with
// free. This wrapper makes that ownership explicit: the block is freed exactly once,
// on every path, and a block that cannot be obtained becomes std::bad_alloc instead
// of a null pointer that the arithmetic would use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable<T>::value, "HeapArray holds plain data only");

public:
    HeapArray() noexcept = default;

    // Obtains room for `count` elements (contents indeterminate). A request for zero
    // elements is no failure even where malloc(0) returns a null pointer.
    explicit HeapArray(std::int64_t count) {
        const std::size_t bytes = static_cast<std::size_t>(count < 0 ? 0 : count) * sizeof(T);
        data_ = static_cast<T*>(std::malloc(bytes));
        if (data_ == nullptr && bytes != 0) throw std::bad_alloc();
    }

    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    HeapArray(HeapArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    HeapArray& operator=(HeapArray&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    ~HeapArray() { std::free(data_); }

    // Sets the first `count` elements to all-zero bits (+0.0 for doubles).
    void fillZero(std::int64_t count) noexcept {
        if (count > 0) std::memset(data_, 0, static_cast<std::size_t>(count) * sizeof(T));
    }

    T* get() const noexcept { return data_; }
    T& operator[](std::int64_t index) const noexcept { return data_[index]; }
    void swap(HeapArray& other) noexcept { std::swap(data_, other.data_); }

private:
    T* data_ = nullptr;
};
