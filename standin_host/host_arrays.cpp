// Storage of the stand-in host's arrays: creation for every class the real host
// has, shaping as the real host shapes, data sized exactly (so a read past the end
// is caught by memory checkers), and the count of live arrays.
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "mx_array.h"

namespace {

// Builds arrays and answers questions about them. Most creation runs through tryMakeArray, which
// checks class and complexity, shapes the extents, counts the elements and obtains storage,
// reporting failure as text with a null pointer. makeArray turns that into an exception, and the
// sparse and double makers build on makeArray; makeUnbacked bypasses storage altogether. Two
// process-wide atomics are shared: the number of live arrays, kept by the constructor and
// destructor, and the switch for marking fresh data.
std::atomic<std::int64_t> liveArrays{0};
std::atomic<bool> freshPattern{true};

// Logical and char arrays are left out, which is what bars them from being complex in
// tryMakeArray.
bool isNumericClass(mxClassID classId) {
    return classId == mxDOUBLE_CLASS || classId == mxSINGLE_CLASS ||
           (classId >= mxINT8_CLASS && classId <= mxUINT64_CLASS);
}

// No extents become [1 1], {5} becomes [5 1] and {3, 4, 1, 1} becomes [3 4]. An inner 1 stays, as
// in {2, 1, 3}.
standin::Extents normalised(const standin::Extents& extents) {
    standin::Extents shaped = extents;
    while (shaped.size() < 2) shaped.push_back(1);
    while (shaped.size() > 2 && shaped.back() == 1) shaped.pop_back();
    return shaped;
}

// Product of the extents, or false when it does not fit in 64 bits.
bool countOf(const standin::Extents& extents, std::uint64_t* count) {
    // Zeros are sought first, so the division below never meets one, and 2^40 x 2^40 x 0 counts as
    // 0 rather than as an overflow.
    for (const mwSize extent : extents)
        if (extent == 0) return *count = 0, true;
    std::uint64_t product = 1;
    for (const mwSize extent : extents) {
        // Dividing tests the product before it can wrap. On failure *count is left unwritten.
        if (product > std::numeric_limits<std::uint64_t>::max() / extent) return false;
        product *= extent;
    }
    *count = product;
    return true;
}

// Data block of `count` elements of `bytes` each, zero-filled or fresh; false if
// too large.
bool obtainData(std::uint64_t count, std::size_t bytes, standin::detail::DataFill fill,
                HeapArray<unsigned char>* block) {
    // Succeeds without allocating and leaves the block as it was.
    if (count == 0 || bytes == 0) return true;
    // Keeps the byte total within a signed 64-bit integer: with 8-byte elements the largest count
    // accepted is 2^60 - 1.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / bytes)
        return false;
    const auto total = static_cast<std::int64_t>(count * bytes);
    *block = HeapArray<unsigned char>(total);
    if (!block->obtained()) throw std::bad_alloc();  // the host reports it as out of memory
    if (fill == standin::detail::DataFill::zeros) {
        block->fillZero(total);
    } else if (freshPattern.load(std::memory_order_relaxed)) {
        // Every element size divides 4 or is 8, and the block holds whole elements.
        const std::uint32_t word = standin::kFreshWord;
        std::int64_t at = 0;
        // Whole words first, then the start of the word for the rest. Three 2-byte elements make 6
        // bytes: one word, then its first 2 bytes. A total divisible by 4 leaves a tail of 0
        // bytes.
        for (; at + 4 <= total; at += 4) std::memcpy(block->get() + at, &word, 4);
        std::memcpy(block->get() + at, &word, static_cast<std::size_t>(total - at));
    }
    return true;
}

}  // namespace

// Counting here covers every way of creating an array, including one that tryMakeArray abandons
// halfway, whose destruction takes the count back down.
mxArray_tag::mxArray_tag() { liveArrays.fetch_add(1, std::memory_order_relaxed); }
mxArray_tag::~mxArray_tag() { liveArrays.fetch_sub(1, std::memory_order_relaxed); }

namespace standin {

void ArrayDeleter::operator()(mxArray* array) const noexcept { delete array; }

namespace detail {

std::string extentsText(const Extents& extents) {
    std::string text = "[";
    for (std::size_t d = 0; d < extents.size(); ++d) {
        if (d != 0) text += ' ';
        text += std::to_string(extents[d]);
    }
    return text + "]";
}

// On success *failure is untouched; on a null result it holds the reason. Exhausted memory is
// reported this way too, not thrown.
ArrayPtr tryMakeArray(mxClassID classId, const Extents& extents, mxComplexity complexity,
                      std::string* failure, DataFill fill) {
    const bool dataClass = isNumericClass(classId) || classId == mxLOGICAL_CLASS ||
                           classId == mxCHAR_CLASS;
    const bool containerClass = classId == mxCELL_CLASS || classId == mxSTRUCT_CLASS;
    if (!dataClass && !containerClass) {
        *failure = "class " + std::to_string(classId) + " cannot be created";
        return nullptr;
    }
    // Real is allowed for every class, complex for numeric classes only, and any other complexity
    // value for none.
    if (complexity != mxREAL && (complexity != mxCOMPLEX || !isNumericClass(classId))) {
        *failure = "complexity " + std::to_string(complexity) + " is not allowed for class " +
                   std::to_string(classId);
        return nullptr;
    }
    try {
        // Owned from the start, so the early returns and exceptions below release the array and
        // whatever blocks it already has.
        ArrayPtr array(new mxArray_tag);
        array->classId = classId;
        array->complex = complexity == mxCOMPLEX;
        array->extents = normalised(extents);
        std::uint64_t count = 0;
        if (!countOf(array->extents, &count)) {
            *failure = "element count of " + extentsText(array->extents) + " exceeds 64 bits";
            return nullptr;
        }
        if (containerClass) {
            // More than 2^32 elements is treated as out of memory without trying the resize, and
            // ends in the handler below.
            if (count > (std::uint64_t{1} << 32)) throw std::bad_alloc();
            array->elements.resize(static_cast<std::size_t>(count));
            return array;
        }
        // The number of elements the blocks hold. For a sparse array it later differs from the
        // product of the extents.
        array->storedCount = count;
        const std::size_t bytes = elementBytes(classId);
        if (!obtainData(count, bytes, fill, &array->real) ||
            (array->complex && !obtainData(count, bytes, fill, &array->imag))) {
            *failure = "data of " + extentsText(array->extents) + " exceed the address space";
            return nullptr;
        }
        return array;
    } catch (const std::bad_alloc&) {
        *failure = "out of memory for an array of " + extentsText(normalised(extents));
        return nullptr;
    }
}

}  // namespace detail

// Size of one real element; a complex array has a second block of the same size. Cell, struct and
// unknown classes give 0.
std::size_t elementBytes(mxClassID classId) {
    switch (classId) {
        case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
        case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
        default: return 0;
    }
}

// Every failure, lack of memory included, arrives as std::invalid_argument.
ArrayPtr makeArray(mxClassID classId, const Extents& extents, mxComplexity complexity) {
    std::string failure;
    ArrayPtr array = detail::tryMakeArray(classId, extents, complexity, &failure);
    if (!array) throw std::invalid_argument("makeArray: " + failure);
    return array;
}

ArrayPtr makeSparse(mwSize rows, mwSize cols, mwSize capacity, mxClassID classId,
                    mxComplexity complexity) {
    if (classId != mxDOUBLE_CLASS && classId != mxLOGICAL_CLASS)
        throw std::invalid_argument("makeSparse: only double and logical arrays are sparse");
    // The data block is made as a capacity x 1 column, and the true shape is put over it
    // afterwards. A 100 x 100 array of capacity 5 thus stores 5 elements while elementCount gives
    // 10000.
    ArrayPtr array = makeArray(classId, {capacity, 1}, complexity);
    array->extents = {rows, cols};
    array->sparse = true;
    return array;
}

// Gives an array a shape with no data behind it, so extents far beyond the available memory can be
// had. The count is formed only to refuse a product above 64 bits.
ArrayPtr makeUnbacked(const Extents& extents) {
    ArrayPtr array(new mxArray_tag);
    array->extents = normalised(extents);
    std::uint64_t count = 0;
    if (!countOf(array->extents, &count)) throw std::invalid_argument("makeUnbacked: too many elements");
    return array;
}

// The values are taken in storage order, column by column, and must match the shape exactly: {2,
// 3} needs six.
ArrayPtr makeDoubles(const Extents& extents, const std::vector<double>& values) {
    ArrayPtr array = makeArray(mxDOUBLE_CLASS, extents);
    if (array->storedCount != values.size())
        throw std::invalid_argument("makeDoubles: " + std::to_string(values.size()) +
                                    " values for " + detail::extentsText(array->extents));
    if (!values.empty()) std::memcpy(array->real.get(), values.data(), values.size() * sizeof(double));
    return array;
}

ArrayPtr makeScalar(double value) { return makeDoubles({1, 1}, {value}); }

// Affects blocks obtained later, in all threads; zero-filled blocks and existing arrays do not
// change.
void setFreshFill(bool pattern) { freshPattern.store(pattern, std::memory_order_relaxed); }

bool isFreshPattern(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // A double in a fresh block holds the word twice, so the halves are equal and byte order does
    // not matter. Comparing bits rather than values also works if the pattern is a NaN.
    return bits == (std::uint64_t{kFreshWord} << 32 | kFreshWord);
}

mxClassID classOf(const mxArray& array) { return array.classId; }
bool isComplex(const mxArray& array) { return array.complex; }
bool isSparse(const mxArray& array) { return array.sparse; }
const Extents& extentsOf(const mxArray& array) { return array.extents; }

// Counts by shape, not by storage, so a sparse or unbacked array reports more than it holds. The
// count stays 0 if the product does not fit in 64 bits.
std::uint64_t elementCount(const mxArray& array) {
    std::uint64_t count = 0;
    countOf(array.extents, &count);
    return count;
}

// The pointer is writable even though the array is const, and the array keeps ownership of the
// block.
void* realData(const mxArray& array) { return array.real.get(); }
void* imagData(const mxArray& array) { return array.imag.get(); }

std::vector<double> doublesOf(const mxArray& array) {
    // Refused because the result could not carry an imaginary part or the positions of sparse
    // elements.
    if (array.classId != mxDOUBLE_CLASS || array.complex || array.sparse)
        throw std::invalid_argument("doublesOf: not a full real double array");
    std::vector<double> values(static_cast<std::size_t>(array.storedCount));
    if (!values.empty()) std::memcpy(values.data(), array.real.get(), values.size() * sizeof(double));
    return values;
}

// Comparing this before and after a piece of work shows whether it left arrays alive. Relaxed
// order suffices for the count itself but orders no other memory between threads.
std::int64_t liveArrayCount() { return liveArrays.load(std::memory_order_relaxed); }

}  // namespace standin
