// The coupled channels' duality gap: the lane-group form on every instruction set
// against the plain form, bit for bit, under both boundaries, for any split of the
// columns; and with one channel the plain form gives the slice gap's bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "path_boundary_params.h"
#include "same_bits.h"
#include "simd_path.h"
#include "table_rows.h"
#include "test_images.h"
#include "tv_channel_gap.h"
#include "tv_duality_gap.h"

namespace {

using tableRows::operator<<;

// Used negated as lowerBound, where it leaves the values unbounded below.
constexpr double inf = std::numeric_limits<double>::infinity();

// The members with defaults come last, so a row of the table names them only when it departs from
// one unweighted image at scale 1.
struct ChannelGapCase {
    const char* name;
    std::int32_t rows, cols, channels;
    TestData data;  // of the source and the estimate; specials go into the dual field too
    double lambda;
    double lowerBound;
    double scale = 1.0;
    std::int32_t images = 1;  // the problem is the last image of a stack of this many
    bool weighted = false;    // a lambda per pixel (some 0) in place of lambda
    TVSpacing spacing{};
};

// Rows go from 1 to 17 and channels from 1 to 5, so very short columns and odd counts both occur.
// The scales are powers of two; in HugeScaledDown, 0x1p-665 is about 6.5e-201, which would bring a
// value of 1e200 to about 0.65.
const ChannelGapCase channelGapCases[] = {
    {"OnePixel", 1, 1, 3, TestData::uniform, 0.3, -inf},
    {"OneRow", 1, 7, 3, TestData::uniform, 0.3, -inf},
    {"OneColumn", 9, 1, 3, TestData::blocks, 0.2, 0.0},
    {"TwoRowsTwoChannels", 2, 3, 2, TestData::uniform, 0.1, -inf},
    {"ThreeRows", 3, 4, 3, TestData::uniform, 0.1, 0.2},
    {"FourRows", 4, 3, 3, TestData::blocks, 0.1, -inf},
    {"FiveRows", 5, 4, 3, TestData::blocks, 0.1, -inf},
    {"NineRowsFourChannels", 9, 5, 4, TestData::uniform, 0.15, -inf},
    {"OddImage", 17, 13, 3, TestData::blocks, 0.05, 0.1},
    {"FiveChannels", 13, 6, 5, TestData::uniform, 0.2, 0.0},
    {"OneChannel", 11, 9, 1, TestData::blocks, 0.1, -inf},
    {"Specials", 13, 11, 3, TestData::specials, 0.1, -inf},
    {"SpecialsOneChannel", 10, 7, 1, TestData::specials, 0.1, 0.0},
    {"Huge", 11, 7, 3, TestData::huge, 1e200, -inf},
    {"LastOfAStack", 7, 5, 3, TestData::blocks, 0.1, 0.0, 1.0, 3},
    {"ScaledDown", 17, 13, 3, TestData::blocks, 0.05, 0.1, 0x1p-3},
    {"HugeScaledDown", 11, 7, 3, TestData::huge, 1e200, -inf, 0x1p-665},
    {"SpecialsScaledUp", 13, 11, 2, TestData::specials, 0.1, -inf, 0x1p+2},
    {"WeightedPixels", 13, 9, 3, TestData::blocks, 0.1, -inf, 1.0, 1, true},
    {"WeightedTallStack", 17, 4, 2, TestData::uniform, 0.1, 0.0, 0x1p-2, 2, true},
    {"Spaced", 11, 7, 3, TestData::blocks, 0.15, -inf, 1.0, 1, false, {0.7, 1.9, 4.0}},
    {"WeightedSpacedSpecials", 13, 11, 3, TestData::specials, 0.1, -inf, 1.0, 1, true, {2.5, 0.4, 1.0}},
    {"WeightedSpacedOneChannel", 9, 6, 1, TestData::uniform, 0.2, 0.1, 1.0, 1, true, {0.5, 3.0, 1.0}},
};

// A stack of `images` colour images (channel c of image p at plane (p + images c))
// and a dual field of the last.
struct Fields {
    std::vector<double> source, estimate, p, q, weights;
};

// A lambda per pixel for a weighted case: values in [0, 0.3), every seventh 0.
std::vector<double> weightsOf(const ChannelGapCase& c) {
    // An unweighted case gets an empty vector, and problemOf then passes a null pointer in its
    // place.
    if (!c.weighted) return {};
    std::vector<double> w = seededValues(std::int64_t{c.rows} * c.cols, 25u, 0.0, 0.3);
    // Zeros go to elements 0, 7, 14 and so on, counted down the columns, so the first pixel has a
    // lambda of 0 in every weighted case.
    for (std::size_t e = 0; e < w.size(); e += 7) w[e] = 0.0;
    return w;
}

// The source and estimate cover the whole stack, but the dual field covers one image only.
// LastOfAStack has planes of 35 elements, so count is 7 * 5 * 3 * 3 = 315 and dual is 105. The
// arguments 21 to 24 are fixed, so each test that builds a case works on the same numbers.
Fields fields(const ChannelGapCase& c) {
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    const std::int64_t count = plane * c.images * c.channels;
    const std::int64_t dual = plane * c.channels;
    const bool specials = c.data == TestData::specials;
    return {testImage(c.data, c.rows, count, 21u), testImage(c.data, c.rows, count, 22u),
            specials ? testImage(c.data, c.rows, dual, 23u) : seededValues(dual, 23u, -1.0, 1.0),
            specials ? testImage(c.data, c.rows, dual, 24u) : seededValues(dual, 24u, -1.0, 1.0),
            weightsOf(c)};
}

// The problem holds pointers into f and owns nothing, so f must stay alive and its vectors must
// not be resized while the problem is in use.
TVChannelGapProblem problemOf(const ChannelGapCase& c, const Fields& f, TVBoundary boundary) {
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    // Skips to the last image's first channel. In LastOfAStack that is element 70; the channel
    // stride is 35 * 3 = 105, so channel 2 starts at 280 and ends at 315, the end of the buffer. A
    // stride of one plane would mix in other data.
    const std::int64_t last = plane * (c.images - 1);
    return {f.source.data() + last, f.estimate.data() + last, plane * c.images, f.p.data(), f.q.data(),
            c.rows, c.cols, c.channels, c.lambda, c.lowerBound, boundary, c.scale,
            c.weighted ? f.weights.data() : nullptr, c.spacing};
}

// One entry per column of the problem, not yet added up, so a mismatch is not hidden in a total.
struct Sums {
    std::vector<double> objective, gap;
};

// Columns [0, split) and [split, cols) of the problem, the second range first.
template <class Run>
Sums sums(const TVChannelGapProblem& problem, std::int32_t split, Run run) {
    // Every column starts at -1, so one that neither range writes keeps that value instead of a
    // plausible 0.
    Sums out{std::vector<double>(problem.cols, -1.0), std::vector<double>(problem.cols, -1.0)};
    // Both ranges share this scratch, which starts at -2 and then holds whatever the first run
    // left. The sums must therefore not depend on what it contains on entry.
    std::vector<double> scratch(tvChannelGapScratchCount(problem.rows, problem.channels), -2.0);
    // The cap keeps both ranges within the columns. With one column, a split of 1 makes [1, 1)
    // empty and leaves the whole problem to [0, 1).
    const std::int32_t middle = split < problem.cols ? split : problem.cols;
    // Running the right-hand range first means it cannot lean on anything computed for the column
    // to its left; it has to work that out from the problem itself.
    run(problem, middle, problem.cols, out.objective.data(), out.gap.data(), scratch.data());
    run(problem, 0, middle, out.objective.data(), out.gap.data(), scratch.data());
    return out;
}

using ChannelGapParam = std::tuple<ChannelGapCase, SimdPath, TVBoundary>;

class ChannelGapColumnSums : public ::testing::TestWithParam<ChannelGapParam> {};

// The reference runs once over all columns and serves for every split, so this also shows that the
// result of a column does not depend on where its range begins.
TEST_P(ChannelGapColumnSums, LaneGroupsGiveThePlainSums) {
    const auto& [c, path, boundary] = GetParam();
    // The path is a test parameter, so a processor without that instruction set skips the test
    // before the path is called.
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const Fields f = fields(c);
    const TVChannelGapProblem problem = problemOf(c, f, boundary);
    const Sums expected = sums(problem, 0, [](const TVChannelGapProblem& g, std::int32_t b, std::int32_t e,
                                              double* o, double* d, double* s) {
        tvChannelGapColumnSumsReference(g, b, e, o, d, s);
    });
    // For 13 columns the splits are 0, 1 and 7: the whole range at once, a lone first column, and
    // a cut just past the middle.
    for (const std::int32_t split : {0, 1, c.cols / 2 + 1}) {
        const Sums actual = sums(problem, split, [&](const TVChannelGapProblem& g, std::int32_t b,
                                                     std::int32_t e, double* o, double* d, double* s) {
            tvChannelGapColumnSumsOn(path, g, b, e, o, d, s);
        });
        EXPECT_TRUE(sameBits(actual.objective, expected.objective)) << "split at " << split;
        EXPECT_TRUE(sameBits(actual.gap, expected.gap)) << "split at " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelGapColumnSums, onEveryPathAndBoundary(channelGapCases),
                         pathBoundaryName<ChannelGapParam>);

// Each channel of a case alone, as a one-channel problem, against the slice gap of
// that channel's plane and dual field (the plain forms of both).
class OneChannelGap : public ::testing::TestWithParam<std::tuple<ChannelGapCase, TVBoundary>> {};

TEST_P(OneChannelGap, GivesTheSliceGapsBits) {
    const auto& [c, boundary] = GetParam();
    const Fields f = fields(c);
    const TVChannelGapProblem coupled = problemOf(c, f, boundary);
    // Cases with several channels are used as well: each channel is taken out and treated as a
    // problem of its own, so the table gives more than its few one-channel rows.
    for (std::int32_t ch = 0; ch < c.channels; ++ch) {
        std::vector<double> p, q;
        for (std::int32_t j = 0; j < c.cols; ++j)
            for (std::int32_t i = 0; i < c.rows; ++i) {
                // The dual field keeps the channels of a column next to each other, unlike the
                // source, whose channels are whole planes apart. With 3 rows and 3 channels, row 1
                // of channel 2 in column 1 is at 1 + 3 * (2 + 3 * 1) = 16; pushed in this order it
                // lands at 1 + 3 * 1 = 4.
                p.push_back(f.p[i + std::int64_t{c.rows} * (ch + std::int64_t{c.channels} * j)]);
                q.push_back(f.q[i + std::int64_t{c.rows} * (ch + std::int64_t{c.channels} * j)]);
            }
        // Changing a copy leaves coupled as the base for the next channel. The weights pointer is
        // kept, because one lambda per pixel serves all channels.
        TVChannelGapProblem alone = coupled;
        alone.source += coupled.channelStride * ch;
        alone.estimate += coupled.channelStride * ch;
        // These point into vectors local to this pass of the loop, so alone must not be used after
        // it.
        alone.dualRows = p.data();
        alone.dualCols = q.data();
        alone.channels = 1;
        const Sums actual = sums(alone, 0, [](const TVChannelGapProblem& g, std::int32_t b, std::int32_t e,
                                              double* o, double* d, double* s) {
            tvChannelGapColumnSumsReference(g, b, e, o, d, s);
        });
        // A single slice has no neighbour across slices, so that direction gets a null dual field
        // and a spacing of 1.0, even in the Spaced case, whose own third spacing is 4.0.
        const TVGapProblem slice{alone.source, alone.estimate, p.data(), q.data(), nullptr,
                                 c.rows, c.cols, 1, c.lambda, c.lowerBound, boundary, c.scale,
                                 alone.weights, {c.spacing.rows, c.spacing.cols, 1.0}};
        // The same starting values as in sums, so a column left unwritten by just one of the two
        // forms shows as a difference.
        Sums expected{std::vector<double>(c.cols, -1.0), std::vector<double>(c.cols, -1.0)};
        std::vector<double> scratch(tvGapColumnScratchCount(c.rows), -2.0);
        tvGapColumnSumsReference(slice, 0, c.cols, expected.objective.data(), expected.gap.data(),
                                 scratch.data());
        EXPECT_TRUE(sameBits(actual.objective, expected.objective)) << "channel " << ch;
        EXPECT_TRUE(sameBits(actual.gap, expected.gap)) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OneChannelGap,
                         ::testing::Combine(::testing::ValuesIn(channelGapCases),
                                            ::testing::Values(TVBoundary::zero, TVBoundary::replicate)),
                         [](const auto& info) {
                             // Each case runs under both boundaries and test names must be unique
                             // within a suite, hence the suffix.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == TVBoundary::replicate ? "_replicate" : "_zero");
                         });

}  // namespace
