// Construction under allocation failure: every heap request of constructing a
// TV2DDenoiser or a TV2DOn3DDenoiser is made to fail in turn. Each must end in
// std::bad_alloc with every block obtained before it released again.
//
// This executable replaces malloc and free (operator new goes through malloc) with
// versions that forward to glibc and, while armed, count requests, fail the chosen
// one and track the blocks still live.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "constraint_projection.h"
#include "table_rows.h"
#include "tv2d_denoiser.h"
#include "tv2d_on3d_denoiser.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

using tableRows::operator<<;

struct AllocationMonitor {
    bool armed = false;
    std::int64_t failAt = -1;  // index of the request to refuse while armed
    std::int64_t requests = 0;
    std::int64_t live = 0;
    std::uint64_t bytes = 0;
};

AllocationMonitor monitor;

// Arms the monitor for the lifetime of the scope, refusing request `failAt`.
class ArmedScope {
public:
    explicit ArmedScope(std::int64_t failAt) {
        monitor = AllocationMonitor{};
        monitor.failAt = failAt;
        monitor.armed = true;
    }
    ~ArmedScope() { monitor.armed = false; }
};

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (!monitor.armed) return __libc_malloc(size);
    if (monitor.requests++ == monitor.failAt) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr) {
        ++monitor.live;
        monitor.bytes += size;
    }
    return block;
}

extern "C" void free(void* block) {
    if (monitor.armed && block != nullptr) --monitor.live;
    __libc_free(block);
}

namespace {

struct Outcome {
    bool threwBadAlloc = false;
    std::int64_t requests = 0;  // including the exception object, when one was thrown
    std::int64_t liveAfter = 0;
    std::uint64_t bytes = 0;
};

// Constructs and destroys one object of the given kind with request `failAt`
// refused. Everything between arming and disarming, the exception object included,
// must be released again before the scope ends.
template <typename Construct>
Outcome constructWithFailure(std::int64_t failAt, Construct construct) {
    Outcome outcome;
    {
        ArmedScope armed(failAt);
        try {
            construct();
        } catch (const std::bad_alloc&) {
            outcome.threwBadAlloc = true;
        }
        outcome.requests = monitor.requests;
        outcome.liveAfter = monitor.live;
        outcome.bytes = monitor.bytes;
    }
    return outcome;
}

// Refuses request 0, 1, 2, ... in turn until construction succeeds: every refusal
// must end in bad_alloc with nothing left live. Returns the run that succeeded.
template <typename Construct>
Outcome failEachRequestInTurn(Construct construct) {
    constexpr std::int64_t giveUpAfter = 10000;
    for (std::int64_t failAt = 0; failAt < giveUpAfter; ++failAt) {
        const Outcome outcome = constructWithFailure(failAt, construct);
        EXPECT_EQ(outcome.liveAfter, 0) << "blocks leaked when request " << failAt << " failed";
        if (!outcome.threwBadAlloc) {
            EXPECT_EQ(outcome.requests, failAt) << "succeeded although request " << failAt << " was refused";
            return outcome;
        }
    }
    ADD_FAILURE() << "construction never succeeded";
    return {};
}

struct SizeCase {
    const char* name;
    std::int32_t rows, cols, slices;
};

const SizeCase sizeCases[] = {
    {"OneSlice", 2, 3, 1},
    {"ThreeSlices", 2, 3, 3},
    {"OneByOneSlices", 1, 1, 2},
};

class AllocationFailure : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AllocationFailure, SliceDenoiserThrowsAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome success =
        failEachRequestInTurn([&] { TV2DDenoiser slice(c.rows, c.cols, &projection); });

    const std::uint64_t workingArrayBytes = 6u * static_cast<std::uint64_t>(c.rows * c.cols) * sizeof(double);
    EXPECT_GE(success.requests, 6) << "six working arrays";
    EXPECT_GE(success.bytes, workingArrayBytes);
    EXPECT_EQ(success.bytes, TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, 1) -
                                 sizeof(TV2DDenoiser) - sizeof(TV2DDenoiser*));
}

TEST_P(AllocationFailure, VolumeDenoiserThrowsAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome slice =
        constructWithFailure(-1, [&] { TV2DDenoiser alone(c.rows, c.cols, &projection); });
    const Outcome success = failEachRequestInTurn(
        [&] { TV2DOn3DDenoiser volume(c.rows, c.cols, c.slices, &projection); });

    // The pointer array, then per slice the object and its own working memory: a
    // failure on any slice after the first must release the slices made before it.
    EXPECT_EQ(success.requests, 1 + c.slices * (1 + slice.requests));
    EXPECT_EQ(success.bytes, TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, c.slices));
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationFailure, ::testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
