// denoiseTV's extension through the stand-in host with its eighth input, threads:
// on 1, 2, 3, 7 and as many threads as the process may use (and with the input
// absent, its default), y and the report carry the bits of the call on one thread,
// for shapes that run alone, slices side by side, one image in bands of columns and
// a volume split over its columns. Natively and, through the .mexw64, under wine.
#include <limits>
#include <string>
#include <vector>

#include "gateway_support.h"
#include "same_bits.h"
#include "test_images.h"
#include "worker_team.h"

using namespace gatewaytest;

namespace {

struct ThreadsCase {
    const char* name;
    standin::Extents extents;
    double tolerance;
    double boundary;  // 0 zero, 1 replicate
    double coupling;  // 0 slices, 1 volume
};

void PrintTo(const ThreadsCase& c, std::ostream* out) { *out << c.name; }

const ThreadsCase kThreadsCases[] = {
    {"SmallImage", {9, 7}, 0, 1, 0},
    {"Row1xN", {1, 300}, 1e-3, 0, 0},
    {"SmallStack", {12, 10, 9}, 1e-3, 1, 0},
    {"SlicesSideBySide", {64, 64, 9}, 1e-3, 1, 0},
    {"FewerSlicesThanThreads", {128, 96, 2}, 0, 0, 0},
    {"ImageInBands", {100, 330}, 0, 0, 0},
    {"ImageInBandsWithTolerance", {96, 257}, 1e-3, 1, 0},
    {"VolumeOverColumns", {128, 192, 3}, 0, 1, 1},
};

class DenoiseTVThreads : public ::testing::TestWithParam<ThreadsCase> {};

standin::CallResult callOn(const ThreadsCase& c, const std::vector<double>& x, double threads) {
    Inputs arguments = inputs(standin::makeDoubles(c.extents, x), standin::makeScalar(0.2),
                              standin::makeScalar(17), standin::makeScalar(c.tolerance),
                              standin::makeScalar(-std::numeric_limits<double>::infinity()),
                              standin::makeScalar(c.boundary), standin::makeScalar(c.coupling));
    if (threads >= 0) arguments.push_back(standin::makeScalar(threads));
    return call(denoiseTVModule(), 2, arguments);
}

TEST_P(DenoiseTVThreads, EveryThreadCountGivesTheBitsOfOne) {
    const ThreadsCase& c = GetParam();
    std::size_t count = 1;
    for (const mwSize e : c.extents) count *= e;
    std::vector<double> x = seededValues(count, 29u, 0.0, 1.0);
    x[count / 3] = std::numeric_limits<double>::quiet_NaN();
    const standin::CallResult alone = callOn(c, x, 1);
    ASSERT_FALSE(alone.failed) << alone.errorMessage;
    ASSERT_EQ(alone.outputs.size(), 2u);
    // 0 asks for the processors of the affinity mask; -1 leaves the input out.
    for (const double threads : {2.0, 3.0, 7.0, double(processorsAvailable()), 0.0, -1.0}) {
        const standin::CallResult split = callOn(c, x, threads);
        const std::string what = threads < 0 ? "no threads input" : std::to_string(int(threads)) + " threads";
        ASSERT_FALSE(split.failed) << what << ": " << split.errorMessage;
        ASSERT_EQ(split.outputs.size(), 2u) << what;
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(sameBits(standin::doublesOf(*split.outputs[k]), standin::doublesOf(*alone.outputs[k])))
                << what << ", output " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DenoiseTVThreads, ::testing::ValuesIn(kThreadsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
