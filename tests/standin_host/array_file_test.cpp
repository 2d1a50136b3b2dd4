// The runner's array files, which other programs (Octave scripts) write and read
// byte by byte: the layout is fixed, every class round-trips, and a damaged file
// is refused before anything is allocated for it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "array_file.h"

namespace {

// Checks the array file format from both ends, with string streams in place of files on disk.
// Helpers build the bytes of a file by hand, field by field, so the writer is compared with bytes
// it did not produce and the reader can be given headers no writer would make. One test pins the
// exact layout, one sends arrays of many classes through writer and reader, and the last two give
// the reader a header without extents and a set of damaged files.
std::string bytesOf(const mxArray& array) {
    std::ostringstream out;
    standin::writeArray(out, array);
    return out.str();
}

standin::ArrayPtr fromBytes(const std::string& bytes) {
    std::istringstream in(bytes);
    return standin::readArray(in);
}

template <typename T>
std::string raw(const T& value) {
    // Copies the value as it lies in memory, so the type of the argument fixes the width of the
    // field. A bare raw(1) would give the four bytes of an int, raw(1.0) the eight of a double.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string header(std::uint32_t classId, std::uint32_t complexity,
                   const std::vector<std::uint64_t>& extents) {
    // The fixed part is 20 bytes: four of magic, then version, class, complexity and number of
    // extents at four bytes each. Every extent adds eight, so {2, 1, 2} makes 44.
    // DamagedFilesAreRefused cuts headers at these offsets, so a change of layout must be carried
    // over to its substr calls.
    std::string bytes = "TVMX" + raw<std::uint32_t>(1) + raw(classId) + raw(complexity) +
                        raw(static_cast<std::uint32_t>(extents.size()));
    for (const std::uint64_t extent : extents) bytes += raw(extent);
    return bytes;
}

TEST(ArrayFile, LayoutIsTheDocumentedOne) {
    const standin::ArrayPtr x = standin::makeDoubles({2, 1, 2}, {1.5, -2.0, 0.25, 8.0});
    std::string expected = header(6, 0, {2, 1, 2});
    for (const double v : {1.5, -2.0, 0.25, 8.0}) expected += raw(v);
    EXPECT_EQ(bytesOf(*x), expected);
}

TEST(ArrayFile, EveryFileClassRoundTripsWithItsBytes) {
    struct Shape {
        mxClassID classId;
        mxComplexity complexity;
        standin::Extents extents;
    };
    const Shape shapes[] = {
        {mxDOUBLE_CLASS, mxREAL, {3, 2}},     {mxDOUBLE_CLASS, mxCOMPLEX, {2, 2, 2}},
        {mxSINGLE_CLASS, mxCOMPLEX, {1, 3}},  {mxINT8_CLASS, mxREAL, {5, 1}},
        {mxUINT16_CLASS, mxREAL, {2, 3}},     {mxINT64_CLASS, mxREAL, {1, 1}},
        {mxLOGICAL_CLASS, mxREAL, {4, 1}},    {mxCHAR_CLASS, mxREAL, {1, 6}},
        {mxDOUBLE_CLASS, mxREAL, {0, 3}},     {mxUINT8_CLASS, mxREAL, {2, 0, 4}},
    };
    for (const Shape& shape : shapes) {
        const standin::ArrayPtr array = standin::makeArray(shape.classId, shape.extents, shape.complexity);
        // Bytes of one part only; a complex array has as many again in its imaginary part. An
        // extent of 0 gives 0 bytes, and the fill loop is skipped.
        const std::uint64_t bytes = standin::elementCount(*array) * standin::elementBytes(shape.classId);
        for (std::uint64_t b = 0; b < bytes; ++b) {
            // The two patterns start 1, 8, 15 and 3, 8, 13, so real and imaginary data that
            // changed places would show in the comparison below.
            static_cast<unsigned char*>(standin::realData(*array))[b] = static_cast<unsigned char>(7 * b + 1);
            if (shape.complexity == mxCOMPLEX)
                static_cast<unsigned char*>(standin::imagData(*array))[b] = static_cast<unsigned char>(5 * b + 3);
        }
        const standin::ArrayPtr back = fromBytes(bytesOf(*array));
        EXPECT_EQ(standin::classOf(*back), shape.classId);
        EXPECT_EQ(standin::isComplex(*back), shape.complexity == mxCOMPLEX);
        EXPECT_EQ(standin::extentsOf(*back), shape.extents);
        EXPECT_EQ(bytesOf(*back), bytesOf(*array)) << "class " << shape.classId;
    }
}

TEST(ArrayFile, NoDimensionsReadAsOneByOne) {
    // With a count of 0 the value follows directly after the 20 fixed bytes, and one element is
    // still expected.
    const standin::ArrayPtr x = fromBytes(header(6, 0, {}) + raw(4.0));
    EXPECT_EQ(standin::extentsOf(*x), (standin::Extents{1, 1}));
    EXPECT_EQ(standin::doublesOf(*x), std::vector<double>{4.0});
}

TEST(ArrayFile, DamagedFilesAreRefused) {
    // Each entry spoils one thing. ComplexLogical carries one byte for each part, so its length is
    // right and only the pairing of class and complexity is wrong. ShortData announces 32 bytes
    // and brings 8, and TruncatedHeader stops two bytes into the first extent. The element count
    // of SizeBeyond64Bits, 2^80, would wrap to 0 in 64-bit arithmetic.
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"WrongMagic", "TVMY" + header(6, 0, {1, 1}).substr(4) + raw(1.0)},
        {"OtherVersion", "TVMX" + raw<std::uint32_t>(2) + header(6, 0, {1, 1}).substr(8) + raw(1.0)},
        {"CellClass", header(1, 0, {1, 1})},
        {"ComplexLogical", header(3, 1, {1, 1}) + "ab"},
        {"ShortData", header(6, 0, {2, 2}) + raw(1.0)},
        {"ShortImaginaryData", header(6, 1, {1, 1}) + raw(1.0)},
        {"TrailingBytes", header(6, 0, {1, 1}) + raw(1.0) + "x"},
        {"TruncatedHeader", header(6, 0, {1, 1}).substr(0, 22)},
        // Would be 2^62 elements: refused from the size announced, not by allocating.
        {"HugeAnnouncedSize", header(6, 0, {1u << 31, 1u << 31}) + raw(1.0)},
        {"SizeBeyond64Bits", header(6, 0, {1ull << 40, 1ull << 40}) + raw(1.0)},
    };
    for (const auto& file : damaged) EXPECT_THROW(fromBytes(file.bytes), std::exception) << file.name;
}

}  // namespace
