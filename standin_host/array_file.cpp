// Reading and writing the runner's array files (layout in array_file.h).
#include "array_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace standin {

namespace {

// Moves one host array between memory and a flat binary stream. Reading takes the header field by
// field, refuses bad values, compares the announced size with what the stream holds, and only then
// allocates the array and fills its real and imaginary blocks. Writing emits the same fields in
// the same order, so the two sides must change together. The path versions wrap the stream
// versions with opening, error text and a final flush.
constexpr char kMagic[4] = {'T', 'V', 'M', 'X'};
constexpr std::uint32_t kVersion = 1;

static_assert(sizeof(void*) == 8, "the format is written for 64-bit little-endian hosts");

// Tests the raw number before it is cast to mxClassID. The numeric classes form one contiguous
// range, so 5 or 16 is refused, as are cell and struct arrays.
bool isFileClass(std::uint32_t classId) {
    return classId == mxLOGICAL_CLASS || classId == mxCHAR_CLASS ||
           (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

template <typename T>
T readValue(std::istream& in, const char* what) {
    T value;
    if (!in.read(reinterpret_cast<char*>(&value), sizeof value))
        throw std::runtime_error(std::string("array file ends inside the ") + what);
    return value;
}

// Copies the object's own bytes, so the caller must name T explicitly wherever the field width
// matters.
template <typename T>
void writeValue(std::ostream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void readData(std::istream& in, void* data, std::uint64_t bytes, const char* what) {
    // An empty array gets no data block, so a zero length must not touch the pointer.
    if (bytes != 0 && !in.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes)))
        throw std::runtime_error(std::string("array file ends inside the ") + what);
}

// Checks, before anything is allocated, that a seekable stream holds exactly the
// data its header announces, so a damaged header cannot ask for a huge array.
void requireDataSize(std::istream& in, const Extents& extents, std::uint64_t bytesPerElement) {
    const std::streampos here = in.tellg();
    // A pipe reports no position. The check is then skipped, and short or surplus data is found
    // while reading instead.
    if (here == std::streampos(-1)) return;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    // Puts the stream back at the first data byte, where readArray continues.
    in.seekg(here);
    const auto available = static_cast<std::uint64_t>(end - here);
    std::uint64_t expected = bytesPerElement;
    bool overflow = false;
    bool empty = false;
    // A complex double array of 3 x 4 starts at 16 and grows to 48, then 192 bytes. Overflow and
    // emptiness are tracked apart because a zero extent may follow an overflow: 2^40 x 2^40 x 0
    // overflows on the way but holds nothing. With no extents, one element remains.
    for (const mwSize extent : extents) {
        if (extent == 0) empty = true;
        else if (expected > UINT64_MAX / extent) overflow = true;
        else expected *= extent;
    }
    if (empty) expected = 0;
    if ((overflow && !empty) || expected != available)
        throw std::runtime_error("array file holds " + std::to_string(available) +
                                 " bytes of data where its header announces " +
                                 (overflow && !empty ? std::string("more than 2^64")
                                                     : std::to_string(expected)));
}

}  // namespace

ArrayPtr readArray(std::istream& in) {
    char magic[4];
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        throw std::runtime_error("not an array file (no TVMX magic)");
    const auto version = readValue<std::uint32_t>(in, "header");
    if (version != kVersion)
        throw std::runtime_error("array file version " + std::to_string(version) + " is not 1");
    const auto classId = readValue<std::uint32_t>(in, "header");
    const auto complexity = readValue<std::uint32_t>(in, "header");
    const auto ndims = readValue<std::uint32_t>(in, "header");
    if (!isFileClass(classId))
        throw std::runtime_error("array file class " + std::to_string(classId) + " is not supported");
    // A value of 1 for a logical or char array passes here and is refused by makeArray.
    if (complexity > 1) throw std::runtime_error("array file complexity must be 0 or 1");
    // Bounds the extents vector before it is allocated from a number taken from the file.
    if (ndims > 64) throw std::runtime_error("array file has more than 64 dimensions");
    Extents extents(ndims);
    for (mwSize& extent : extents) extent = readValue<std::uint64_t>(in, "extents");
    requireDataSize(in, extents, elementBytes(static_cast<mxClassID>(classId)) * (complexity + 1));

    ArrayPtr array = makeArray(static_cast<mxClassID>(classId), extents,
                               complexity == 1 ? mxCOMPLEX : mxREAL);
    // Shaping only adds or drops extents of 1, so this count equals the product of the extents in
    // the header.
    const std::uint64_t bytes = elementCount(*array) * elementBytes(classOf(*array));
    readData(in, realData(*array), bytes, "real data");
    if (isComplex(*array)) readData(in, imagData(*array), bytes, "imaginary data");
    // Needed for streams that cannot seek, where requireDataSize compared nothing.
    if (in.peek() != std::char_traits<char>::eof())
        throw std::runtime_error("array file has bytes after its data");
    return array;
}

void writeArray(std::ostream& out, const mxArray& array) {
    // Checked before the first byte goes out, since the format has no field for sparse indices or
    // cell contents.
    if (!isFileClass(classOf(array)) || isSparse(array))
        throw std::runtime_error("only full numeric, logical and char arrays can be written");
    const Extents& extents = extentsOf(array);
    out.write(kMagic, sizeof kMagic);
    writeValue<std::uint32_t>(out, kVersion);
    writeValue<std::uint32_t>(out, classOf(array));
    writeValue<std::uint32_t>(out, isComplex(array) ? 1 : 0);
    writeValue<std::uint32_t>(out, static_cast<std::uint32_t>(extents.size()));
    for (const mwSize extent : extents) writeValue<std::uint64_t>(out, extent);
    const std::uint64_t bytes = elementCount(array) * elementBytes(classOf(array));
    // An array from makeUnbacked has extents but no block behind them.
    if (bytes != 0 && realData(array) == nullptr)
        throw std::runtime_error("the array has no data to write");
    out.write(static_cast<const char*>(realData(array)), static_cast<std::streamsize>(bytes));
    if (isComplex(array))
        out.write(static_cast<const char*>(imagData(array)), static_cast<std::streamsize>(bytes));
}

ArrayPtr readArrayFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    try {
        return readArray(in);
    } catch (const std::runtime_error& error) {
        // Adds the path, which readArray does not know, to its message.
        throw std::runtime_error(path + ": " + error.what());
    }
}

void writeArrayFile(const std::string& path, const mxArray& array) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    writeArray(out, array);
    // Stream errors stick, so this one test covers the preceding writes as well as the buffered
    // bytes that the flush pushes out. Left to the destructor, a failure there would go unnoticed.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace standin
