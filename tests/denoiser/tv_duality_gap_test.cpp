// The duality gap's column sums: the lane-group form on every instruction set
// against the plain form, bit for bit, on slices and volumes under both boundaries;
// and any split of the columns gives the same sums.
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
#include "tv_duality_gap.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();

// One row of the tables below. When volume is false, slices has to be 1: fields() sizes the arrays
// by slices, while problemOf() then describes a single slice.
struct GapCase {
    const char* name;
    std::int32_t rows, cols, slices;
    bool volume;
    TestData data;
    double lambda;
    // A bound of -inf lies below every finite value, so those rows run without an effective lower
    // bound.
    double lowerBound;
    // Rows that leave this out get 1.0, which changes no difference.
    double scale = 1.0;  // the power of two every difference is multiplied by
};

// The row counts lie on both sides of 2, 4 and 8, the usual numbers of double lanes, so whole
// groups and leftovers both occur: 8 rows fill groups exactly, 9 leave one over. In HugeScaledDown
// the factor 2^-665 brings the lambda of 1e200 to about 0.65; unscaled, the square of 1e200 is
// beyond the range of a double.
const GapCase gapCases[] = {
    {"OnePixel", 1, 1, 1, false, TestData::uniform, 0.3, -inf},
    {"OneRow", 1, 7, 1, false, TestData::uniform, 0.3, -inf},
    {"OneColumn", 9, 1, 1, false, TestData::blocks, 0.2, 0.0},
    {"TwoRows", 2, 3, 1, false, TestData::uniform, 0.1, -inf},
    {"ThreeRows", 3, 4, 1, false, TestData::uniform, 0.1, 0.2},
    {"FiveRows", 5, 4, 1, false, TestData::blocks, 0.1, -inf},
    {"EightRows", 8, 3, 1, false, TestData::uniform, 0.1, 0.0},
    {"NineRows", 9, 5, 1, false, TestData::uniform, 0.15, -inf},
    {"OddSlice", 17, 13, 1, false, TestData::blocks, 0.05, 0.1},
    {"Specials", 13, 11, 1, false, TestData::specials, 0.1, -inf},
    {"Huge", 11, 7, 1, false, TestData::huge, 1e200, -inf},
    {"VolumeOfOneSlice", 6, 5, 1, true, TestData::uniform, 0.2, -inf},
    {"VolumeOneVoxelColumn", 1, 1, 6, true, TestData::uniform, 0.2, -inf},
    {"VolumeOddSizes", 7, 5, 4, true, TestData::blocks, 0.1, 0.0},
    {"VolumeSpecials", 9, 6, 3, true, TestData::specials, 0.1, -inf},
    {"ScaledDown", 17, 13, 1, false, TestData::blocks, 0.05, 0.1, 0x1p-3},
    {"HugeScaledDown", 11, 7, 1, false, TestData::huge, 1e200, -inf, 0x1p-665},
    {"SpecialsScaledUp", 13, 11, 1, false, TestData::specials, 0.1, -inf, 0x1p+2},
    {"VolumeScaledUp", 7, 5, 4, true, TestData::blocks, 0.1, 0.0, 0x1p+40},
    {"VolumeSpecialsScaledDown", 9, 6, 3, true, TestData::specials, 0.1, -inf, 0x1p-2},
};

// Owns the arrays that a TVGapProblem only points into, so it must outlive every problem built
// from it.
struct Fields {
    std::vector<double> source, estimate, p, q, z;
};

// The count is widened to 64 bits before the first multiplication; 7 x 5 x 4 gives 140 elements
// per array. Each array has its own fixed seed, so source and estimate differ and a second call
// repeats the same data. z is filled for slices too, and problemOf() decides whether it is used.
Fields fields(const GapCase& c) {
    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    Fields f{testImage(c.data, c.rows, count, 11u), testImage(c.data, c.rows, count, 12u),
             seededValues(count, 13u, -1.0, 1.0), seededValues(count, 14u, -1.0, 1.0),
             seededValues(count, 15u, -1.0, 1.0)};
    return f;
}

// The result borrows f's storage, so f must not be a temporary that ends before the sums are
// taken. A case that is not a volume gets a null z and one slice, whatever its slices field says.
TVGapProblem problemOf(const GapCase& c, const Fields& f, TVBoundary boundary) {
    return {f.source.data(), f.estimate.data(), f.p.data(), f.q.data(),
            c.volume ? f.z.data() : nullptr, c.rows, c.cols, c.volume ? c.slices : 1,
            c.lambda, c.lowerBound, boundary, c.scale};
}

// One entry per column, not a total, so errors in two columns cannot cancel out.
struct Sums {
    std::vector<double> objective, gap;
};

// Calls run once, with outputs and scratch sized from the problem. The outputs start at -1.0, so a
// column that only one of the compared forms writes shows as a difference. The scratch starts at
// -2.0, so a form that reads it before writing does not find convenient zeros.
template <class Run>
Sums sums(const TVGapProblem& problem, Run run) {
    const std::int64_t columns = tvGapColumnCount(problem);
    Sums out{std::vector<double>(columns, -1.0), std::vector<double>(columns, -1.0)};
    std::vector<double> scratch(tvGapColumnScratchCount(problem.rows), -2.0);
    run(problem, columns, out.objective.data(), out.gap.data(), scratch.data());
    return out;
}

using GapParam = std::tuple<GapCase, SimdPath, TVBoundary>;

class GapColumnSums : public ::testing::TestWithParam<GapParam> {};

TEST_P(GapColumnSums, LaneGroupsGiveThePlainSums) {
    const auto& [c, path, boundary] = GetParam();
    // This comes before any call on the path, since running instructions the processor lacks would
    // end the whole test program.
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const Fields f = fields(c);
    const TVGapProblem problem = problemOf(c, f, boundary);
    const Sums expected = sums(problem, [](const TVGapProblem& g, std::int64_t n, double* o,
                                           double* d, double* s) {
        tvGapColumnSumsReference(g, 0, n, o, d, s);
    });
    const Sums actual = sums(problem, [&](const TVGapProblem& g, std::int64_t n, double* o,
                                          double* d, double* s) {
        tvGapColumnSumsOn(path, g, 0, n, o, d, s);
    });
    // Compared as bits because == would reject a NaN against itself and accept 0.0 for -0.0.
    EXPECT_TRUE(sameBits(actual.objective, expected.objective));
    EXPECT_TRUE(sameBits(actual.gap, expected.gap));
    // Columns are independent: two ranges that split them anywhere give the same.
    for (std::int64_t split : {std::int64_t{1}, tvGapColumnCount(problem) / 2 + 1}) {
        // The upper range goes first and both share one scratch, so a column that relied on its
        // left neighbour having just been summed would differ. With 20 columns the splits fall at
        // 1 and 11.
        const Sums parts = sums(problem, [&](const TVGapProblem& g, std::int64_t n, double* o,
                                             double* d, double* s) {
            // With a single column both splits are 1: the upper range is empty and the lower one
            // does all the work.
            const std::int64_t middle = split < n ? split : n;
            tvGapColumnSumsOn(path, g, middle, n, o, d, s);
            tvGapColumnSumsOn(path, g, 0, middle, o, d, s);
        });
        EXPECT_TRUE(sameBits(parts.objective, expected.objective)) << "split at " << split;
        EXPECT_TRUE(sameBits(parts.gap, expected.gap)) << "split at " << split;
    }
}

// A float run's gap: the table with every array rounded to float (the dual field
// into [-1, 1] as a projection leaves it). The widened lane groups give the plain
// form's bits on every path, for splits of the columns anywhere (a walk that starts
// inside a slice of a volume, at its first column or at its last), and both are the
// double sums of the widened arrays with the dual field shrunk.
class FloatGapColumnSums : public ::testing::TestWithParam<GapParam> {};

TEST_P(FloatGapColumnSums, WidenedLaneGroupsGiveThePlainSums) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const Fields f = fields(c);
    const auto rounded = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    const std::vector<float> source = rounded(f.source), estimate = rounded(f.estimate),
                             p = rounded(f.p), q = rounded(f.q), z = rounded(f.z);
    // Takes p, q and z without the shrink factor; the comparison with asDouble at the end holds
    // only if the float form applies that factor itself.
    const TVGapProblemOf<float> problem{source.data(), estimate.data(), p.data(), q.data(),
                                        c.volume ? z.data() : nullptr, c.rows, c.cols,
                                        c.volume ? c.slices : 1, c.lambda, c.lowerBound,
                                        boundary, c.scale};
    const std::int64_t columns = tvGapColumnCount(problem);
    // Stands in for sums(), whose scratch count depends on the rows alone; for float it also
    // depends on the element type and on whether the case is a volume.
    const auto run = [&](auto sumColumns) {
        Sums out{std::vector<double>(columns, -1.0), std::vector<double>(columns, -1.0)};
        std::vector<double> scratch(tvGapColumnScratchCountOf<float>(c.rows, c.volume), -2.0);
        sumColumns(out.objective.data(), out.gap.data(), scratch.data());
        return out;
    };
    const Sums expected = run([&](double* o, double* d, double* s) {
        tvGapColumnSumsReference(problem, 0, columns, o, d, s);
    });
    const std::int64_t cols = c.cols;
    // Split 0 leaves the lower range empty, so the upper call covers all columns in one go. With
    // cols of 5 the last three splits are 4, 5 and 6, around the end of the first slice.
    for (std::int64_t split : {std::int64_t{0}, std::int64_t{1}, columns / 2 + 1, cols - 1, cols, cols + 1}) {
        // Needed for cols + 1, which lies past the end when there is just one slice.
        const std::int64_t middle = split < columns ? split : columns;
        const Sums actual = run([&](double* o, double* d, double* s) {
            tvGapColumnSumsOn(path, problem, middle, columns, o, d, s);
            tvGapColumnSumsOn(path, problem, 0, middle, o, d, s);
        });
        EXPECT_TRUE(sameBits(actual.objective, expected.objective)) << "split at " << split;
        EXPECT_TRUE(sameBits(actual.gap, expected.gap)) << "split at " << split;
    }
    // Float to double is exact, so these hold the very values the float run read.
    Fields widened{std::vector<double>(source.begin(), source.end()),
                   std::vector<double>(estimate.begin(), estimate.end()), {}, {}, {}};
    // The factor is applied in double to the value already rounded to float; shrinking before
    // rounding could give other bits.
    for (float v : p) widened.p.push_back(double(v) * tvFloatDualShrink);
    for (float v : q) widened.q.push_back(double(v) * tvFloatDualShrink);
    for (float v : z) widened.z.push_back(double(v) * tvFloatDualShrink);
    const Sums asDouble = sums(problemOf(c, widened, boundary), [](const TVGapProblem& g, std::int64_t n,
                                                                   double* o, double* d, double* s) {
        tvGapColumnSumsReference(g, 0, n, o, d, s);
    });
    // Every path was compared with expected above, so agreement here ties them to the double sums
    // as well.
    EXPECT_TRUE(sameBits(asDouble.objective, expected.objective));
    EXPECT_TRUE(sameBits(asDouble.gap, expected.gap));
}

INSTANTIATE_TEST_SUITE_P(Table, FloatGapColumnSums, onEveryPathAndBoundary(gapCases),
                         pathBoundaryName<GapParam>);

// Multiplying every difference by a power of two is exact on ordinary data: the
// sums come out multiplied by its square, bit for bit, on every path.
const GapCase ordinaryCases[] = {
    {"OneColumn", 9, 1, 1, false, TestData::blocks, 0.2, 0.0},
    {"ThreeRows", 3, 4, 1, false, TestData::uniform, 0.1, 0.2},
    {"OddSlice", 17, 13, 1, false, TestData::blocks, 0.05, 0.1},
    {"VolumeOddSizes", 7, 5, 4, true, TestData::blocks, 0.1, 0.0},
};

class GapScale : public ::testing::TestWithParam<GapParam> {};

TEST_P(GapScale, APowerOfTwoMultipliesTheSumsByItsSquare) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const Fields f = fields(c);
    TVGapProblem problem = problemOf(c, f, boundary);
    const auto run = [&](const TVGapProblem& g, std::int64_t n, double* o, double* d, double* s) {
        tvGapColumnSumsOn(path, g, 0, n, o, d, s);
    };
    // Makes the baseline unscaled whatever the table row says.
    problem.scale = 1.0;
    const Sums plain = sums(problem, run);
    // The squares run from 2^-400 to 2^1000. A double ends just below 2^1024, so at the largest
    // scale a column's sum must stay under about 2^24, which is why the huge and special data are
    // not in this table.
    for (const double scale : {0x1p-200, 0x1p-3, 0x1p+5, 0x1p+500}) {
        // Only the scale changes: lambda, lowerBound and the arrays stay in the data's own units,
        // and the sums must still follow the square. A scale of 2^-3 divides them by 64, and 2^5
        // multiplies them by 1024.
        problem.scale = scale;
        const Sums scaled = sums(problem, run);
        for (std::size_t k = 0; k < plain.objective.size(); ++k) {
            // Multiplying by a power of two changes only the exponent while the result stays in
            // the normal range, so the expected value carries no rounding of its own.
            EXPECT_TRUE(sameBits(scaled.objective[k], plain.objective[k] * scale * scale)) << k;
            EXPECT_TRUE(sameBits(scaled.gap[k], plain.gap[k] * scale * scale)) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GapColumnSums,
                         onEveryPathAndBoundary(gapCases),
                         pathBoundaryName<GapParam>);
INSTANTIATE_TEST_SUITE_P(Table, GapScale, onEveryPathAndBoundary(ordinaryCases),
                         pathBoundaryName<GapParam>);

}  // namespace
