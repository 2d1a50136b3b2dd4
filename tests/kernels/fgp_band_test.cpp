// The fused pass split into bands of columns (fgpSweepBand) against the whole-slice
// pass (fgpIterate, itself held against the plain steps), on every instruction set
// and under both boundaries: from the same field, the bands together must leave
// every array, the momentum and the final estimate with identical bits. The bands
// run one after the other here; each reads only its own columns and its ghosts,
// which are filled from the field as it stood when the sweep began, as a
// neighbour running at the same time would leave them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fgp_kernels.h"
#include "path_boundary_params.h"
#include "same_bits.h"
#include "simd_path.h"
#include "test_images.h"

namespace {

struct BandCase {
    const char* name;
    std::int32_t rows;
    std::int32_t cols;
    std::vector<std::int32_t> cuts;  // first column of every band but the first
    TestData data;
    std::int32_t iterations;
};

const BandCase bandCases[] = {
    {"TwoBandsOfFour", 3, 8, {4}, TestData::uniform, 11},
    {"NarrowestBandsAndAWiderLast", 5, 13, {4, 8}, TestData::uniform, 11},
    {"UnevenBands", 9, 23, {4, 11, 19}, TestData::blocks, 11},
    {"OneRowManyBands", 1, 20, {4, 8, 12, 16}, TestData::uniform, 9},
    {"WideLaneGroupsAndTails", 17, 40, {10, 20, 30}, TestData::uniform, 13},
    {"OnePartialSweep", 7, 12, {4, 8}, TestData::uniform, 3},
    {"OneIteration", 7, 12, {5}, TestData::blocks, 1},
    {"NaNInfSignedZeroSubnormal", 11, 26, {6, 13, 20}, TestData::specials, 11},
    {"ManySweeps", 6, 18, {4, 9, 14}, TestData::blocks, 41},
};

void PrintTo(const BandCase& c, std::ostream* out) { *out << c.name; }

// r, s, pPrev and qPrev of one slice, one array after the other.
struct Field {
    std::int64_t count;
    std::vector<double> values;

    Field(std::int64_t count, std::uint32_t seed)
        : count(count), values(seededValues(static_cast<std::size_t>(4 * count), seed, -0.9, 0.9)) {}

    FgpDualField view() {
        double* base = values.data();
        return {base, base + count, base + 2 * count, base + 3 * count};
    }
};

// Ghost copies of `columns` columns of every array of `from`, starting at `first`.
struct Ghost {
    std::vector<double> values;
    FgpDualField view;

    Ghost(const Field& from, std::int32_t rows, std::int32_t first, std::int32_t columns)
        : values(static_cast<std::size_t>(4) * rows * columns) {
        const std::int64_t length = std::int64_t{rows} * columns;
        for (std::int64_t a = 0; a < 4; ++a)
            for (std::int64_t e = 0; e < length; ++e)
                values[a * length + e] = from.values[a * from.count + std::int64_t{rows} * first + e];
        double* base = values.data();
        view = {base, base + length, base + 2 * length, base + 3 * length};
    }
};

using BandParam = std::tuple<BandCase, SimdPath, TVBoundary>;

class FgpBands : public ::testing::TestWithParam<BandParam> {};

TEST_P(FgpBands, GiveTheBitsOfTheWholeSlicePass) {
    const BandCase& c = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    const TVBoundary boundary = std::get<2>(GetParam());
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";

    const std::int64_t count = std::int64_t{c.rows} * c.cols;
    const std::vector<double> source = testImage(c.data, c.rows, count, 20251222u);
    const FgpProblem problem{source.data(), c.rows, c.cols, 0.15, -0.25, boundary};
    std::vector<double> scratch(static_cast<std::size_t>(fgpColumnScratchCount(c.rows)));

    Field whole(count, 7u);
    FgpMomentum wholeMomentum{1.0, 0.0};
    fgpIterate(path, problem, c.iterations, whole.view(), wholeMomentum, scratch.data());

    std::vector<std::int32_t> edges{0};
    edges.insert(edges.end(), c.cuts.begin(), c.cuts.end());
    edges.push_back(c.cols);
    Field banded(count, 7u);
    FgpMomentum bandedMomentum{1.0, 0.0};
    for (std::int32_t done = 0; done < c.iterations; done += fgpWavefrontDepth) {
        const std::int32_t depth = std::min(fgpWavefrontDepth, c.iterations - done);
        const Field atStart = banded;
        FgpMomentum after{};
        for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
            const std::int32_t begin = edges[b];
            const std::int32_t end = edges[b + 1];
            const Ghost left(atStart, c.rows, begin > 0 ? begin - fgpWavefrontDepth : 0,
                             begin > 0 ? fgpWavefrontDepth : 0);
            const Ghost right(atStart, c.rows, end, end < c.cols ? fgpWavefrontDepth : 0);
            FgpMomentum momentum = bandedMomentum;
            fgpSweepBand(path, problem, banded.view(), {begin, end, left.view, right.view}, depth,
                         momentum, scratch.data());
            after = momentum;
        }
        bandedMomentum = after;
    }

    EXPECT_TRUE(sameBits(banded.values, whole.values));
    EXPECT_TRUE(sameBits({bandedMomentum.t, bandedMomentum.tNext},
                         {wholeMomentum.t, wholeMomentum.tNext}));
    std::vector<double> expected(count, 3.0);
    std::vector<double> actual(count, -3.0);
    const FgpDualField w = whole.view();
    fgpFinalEstimate(path, problem, w.r, w.s, expected.data());
    const FgpDualField f = banded.view();
    for (std::size_t b = 0; b + 1 < edges.size(); ++b)
        fgpFinalEstimateColumns(path, problem, f.r, f.s, edges[b], edges[b + 1], actual.data());
    EXPECT_TRUE(sameBits(actual, expected));
}

INSTANTIATE_TEST_SUITE_P(Table, FgpBands,
                         onEveryPathAndBoundary(bandCases),
                         pathBoundaryName<BandParam>);

}  // namespace
