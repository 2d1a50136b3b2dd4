// Scratch that cannot be obtained: this executable replaces malloc and free with
// forwarders to glibc that can refuse the n-th request made while a call runs. Every
// refusal must leave the call as std::bad_alloc, with every block obtained so far
// released and no output written. An unrestricted call also shows how many bytes of
// scratch it really holds at its peak, which sumVariationScratchBytes must report.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convolve_periodic.h"
#include "same_bits.h"
#include "sum_variation.h"

// Under a sanitizer its own allocator owns malloc: replacing it would corrupt its heap.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// Blocks obtained while armed stay listed until they are freed, armed or not, so a
// block released during unwinding or after the catch is still accounted for.
struct AllocationLog {
    bool armed = false;
    int failAt = 0;  // 1-based index of the request to refuse; 0 refuses none
    int requests = 0;
    static constexpr int capacity = 64;
    void* blocks[capacity] = {};
    std::size_t sizes[capacity] = {};
    int live = 0;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
};
AllocationLog allocationLog;

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    AllocationLog& log = allocationLog;
    if (!log.armed) return __libc_malloc(size);
    if (++log.requests == log.failAt) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr && log.live < AllocationLog::capacity) {
        log.blocks[log.live] = block;
        log.sizes[log.live] = size;
        ++log.live;
        log.liveBytes += size;
        if (log.liveBytes > log.peakBytes) log.peakBytes = log.liveBytes;
    }
    return block;
}

extern "C" void free(void* block) noexcept {
    AllocationLog& log = allocationLog;
    for (int i = 0; i < log.live; ++i) {
        if (log.blocks[i] == block) {
            log.liveBytes -= log.sizes[i];
            --log.live;
            log.blocks[i] = log.blocks[log.live];
            log.sizes[i] = log.sizes[log.live];
            break;
        }
    }
    __libc_free(block);
}

namespace {

// Arms the log for exactly the lifetime of one call under test; disarms on unwinding.
class ArmedScope {
public:
    explicit ArmedScope(int failAt) {
        allocationLog = AllocationLog{};
        allocationLog.failAt = failAt;
        allocationLog.armed = true;
    }
    ~ArmedScope() { allocationLog.armed = false; }
    ArmedScope(const ArmedScope&) = delete;
    ArmedScope& operator=(const ArmedScope&) = delete;
};

struct StackShape {
    std::int32_t rows, cols, slices;
};

class SumVariationScratch : public ::testing::TestWithParam<StackShape> {};

TEST_P(SumVariationScratch, EveryRefusedRequestThrowsAndLeaksNothing) {
    const StackShape s = GetParam();
    std::vector<double> data(static_cast<std::size_t>(s.rows * s.cols * s.slices));
    for (std::size_t e = 0; e < data.size(); ++e) data[e] = static_cast<double>(e * e % 7);

    double expected;
    {
        ArmedScope scope(0);
        expected = sumVariation(data.data(), s.rows, s.cols, s.slices);
    }
    // One block for the whole call: the lengths of two columns.
    ASSERT_EQ(1, allocationLog.requests);
    EXPECT_EQ(0, allocationLog.live);
    EXPECT_EQ(sumVariationScratchBytes(s.rows, s.cols), allocationLog.peakBytes);

    const int requests = allocationLog.requests;
    for (int failAt = 1; failAt <= requests; ++failAt) {
        EXPECT_THROW(
            {
                ArmedScope scope(failAt);
                sumVariation(data.data(), s.rows, s.cols, s.slices);
            },
            std::bad_alloc)
            << "request " << failAt;
        EXPECT_EQ(0, allocationLog.live) << "blocks leaked after refusing request " << failAt;
    }
    // Nothing of a failed call lingers: the next call gives the same bits.
    EXPECT_TRUE(sameBitsAnyNaN(sumVariation(data.data(), s.rows, s.cols, s.slices), expected));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SumVariationScratch,
                         ::testing::Values(StackShape{2, 3, 2},   // columns' block larger
                                           StackShape{3, 2, 1},   // rows' block larger
                                           StackShape{1, 1, 3}),
                         [](const ::testing::TestParamInfo<StackShape>& info) {
                             const StackShape& s = info.param;
                             return std::to_string(s.rows) + "x" + std::to_string(s.cols) + "x" +
                                    std::to_string(s.slices);
                         });

// An empty slice asks for zero bytes; a null answer to that is no failure.
TEST(SumVariationScratch, RefusedEmptyRequestsAreNoFailure) {
    for (int failAt = 1; failAt <= 2; ++failAt) {
        double result = -1.0;
        {
            ArmedScope scope(failAt);
            result = sumVariation(nullptr, 0, 4, 2);
        }
        EXPECT_TRUE(sameBits(result, +0.0));
        EXPECT_EQ(0, allocationLog.live);
    }
}

TEST(ConvolvePeriodicScratch, RefusedBlockThrowsBeforeAnythingIsWritten) {
    const double kernel[] = {0.0, 1.0, -1.0};
    for (const std::int32_t orientation : {0, 1}) {
        const std::vector<double> input = {1, 3, 2, 4, 8, 5};
        std::vector<double> separate(6, -7.0);
        std::vector<double> inPlace = input;
        EXPECT_THROW(
            {
                ArmedScope scope(1);
                convolvePeriodic(input.data(), 2, 3, kernel, 3, orientation, separate.data());
            },
            std::bad_alloc);
        EXPECT_EQ(0, allocationLog.live);
        EXPECT_EQ(std::vector<double>(6, -7.0), separate);
        EXPECT_THROW(
            {
                ArmedScope scope(1);
                convolvePeriodic(inPlace.data(), 2, 3, kernel, 3, orientation, inPlace.data());
            },
            std::bad_alloc);
        EXPECT_EQ(input, inPlace);
    }
}

// With L <= 0 the output is all +0.0 and no scratch is needed at all.
TEST(ConvolvePeriodicScratch, NonPositiveKernelLengthAsksForNothing) {
    const double input[] = {1, 2, 3, 4};
    double output[4] = {-1, -1, -1, -1};
    {
        ArmedScope scope(1);
        convolvePeriodic(input, 2, 2, nullptr, 0, 0, output);
    }
    EXPECT_EQ(0, allocationLog.requests);
    for (const double value : output) EXPECT_TRUE(sameBits(value, +0.0));
}

}  // namespace

#else

TEST(Scratch, NeedsGlibcToInterposeMalloc) { GTEST_SKIP() << "malloc interposition needs glibc's own malloc"; }

#endif
