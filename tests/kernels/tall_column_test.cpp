// The production kernels on single columns so tall that their element offsets pass
// 2^31 - 1, without the memory such a column needs.
//
// Every array is reserved as address space inside PROT_NONE guards of 16 GiB on
// each side (a 32-bit offset that wraps lands at most 2^31 doubles away, inside a
// guard, and faults). Only the first and last `window` rows of every array, and of
// every estimate column of the FGP scratch, are memory of their own; the rows
// between are all mapped onto one small shared buffer, so the kernels run over every
// row and every offset while the whole call holds a few MiB.
//
// The rows between hold garbage, but FGP and the variation sum are local: after k
// iterations a row depends only on rows within k + 1 of it. So rows far enough inside
// the windows must equal, bit for bit, the plain form run on a short column made of
// the two windows' data.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "constraint_projection.h"
#include "fgp_kernels.h"
#include "same_bits.h"
#include "simd_path.h"
#include "tv2d_denoiser.h"

namespace {

constexpr std::int64_t guardBytes = std::int64_t{16} << 30;
constexpr std::int64_t pageBytes = 4096;
constexpr std::int64_t window = 2048;      // rows of real memory at each end
constexpr std::int64_t sharedBytes = 1 << 20;

std::int64_t pageDown(std::int64_t bytes) { return bytes / pageBytes * pageBytes; }
std::int64_t pageUp(std::int64_t bytes) { return pageDown(bytes + pageBytes - 1); }

// A reservation of `count` doubles between guards: the spans marked as rows of
// their own are private memory, everything else in it one buffer of its own,
// filled with `fill`, repeated (so that the rows between stay ordinary numbers
// rather than subnormals, which would make the kernels slow).
class TallReservation {
public:
    explicit TallReservation(std::int64_t count, double fill = 0.0) : bytes(pageUp(count * 8)) {
        shared = memfd_create("tall_column_shared", 0);
        if (shared < 0 || ftruncate(shared, sharedBytes) != 0) return;
        const std::vector<double> values(sharedBytes / 8, fill);
        if (pwrite(shared, values.data(), sharedBytes, 0) != sharedBytes) return;
        void* base = mmap(nullptr, static_cast<std::size_t>(bytes + 2 * guardBytes), PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        reservation = static_cast<char*>(base);
        for (std::int64_t at = 0; at < bytes; at += sharedBytes) {
            const std::int64_t length = bytes - at < sharedBytes ? bytes - at : sharedBytes;
            if (mmap(reservation + guardBytes + at, static_cast<std::size_t>(length),
                     PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, shared, 0) == MAP_FAILED)
                return;
        }
        ready = true;
    }
    ~TallReservation() {
        if (reservation != nullptr) munmap(reservation, static_cast<std::size_t>(bytes + 2 * guardBytes));
        if (shared >= 0) close(shared);
    }
    TallReservation(const TallReservation&) = delete;
    TallReservation& operator=(const TallReservation&) = delete;

    double* data() const { return reinterpret_cast<double*>(reservation + guardBytes); }

    // Elements [first, first + count) become private memory (zero-filled).
    bool ownRows(std::int64_t first, std::int64_t count) {
        const std::int64_t from = pageDown(first * 8);
        const std::int64_t to = pageUp((first + count) * 8);
        return mmap(reservation + guardBytes + from, static_cast<std::size_t>(to - from),
                    PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
               MAP_FAILED;
    }

    bool ready = false;

private:
    std::int64_t bytes;
    int shared = -1;
    char* reservation = nullptr;
};

// A tall column of `rows` doubles whose first and last windows are its own.
struct TallColumn {
    explicit TallColumn(std::int64_t rows, double fill = 0.0) : memory(rows, fill) {
        ok = memory.ready && memory.ownRows(0, window) && memory.ownRows(rows - window, window);
    }
    double* data() const { return memory.data(); }
    TallReservation memory;
    bool ok = false;
};

// Values of row i of the head or tail window: smooth enough that the disc is
// reached both inside and outside, and distinct for every row.
double windowValue(std::int64_t i) { return 0.5 + 0.25 * static_cast<double>((i * 37) % 11) / 11.0; }

struct TallCase {
    const char* name;
    std::int32_t rows;
    std::int32_t iterations;  // 4 or more puts every wavefront column in use
};

// Just above the first height at which the offset of the fourth iteration's
// estimate columns, 6 (rows + 1), passes 2^31 - 1.
const TallCase tallCases[] = {
    {"ScratchOffsetPasses2To31", 357913941, 4},
};

void PrintTo(const TallCase& c, std::ostream* out) { *out << c.name; }

// The arrays of one tall call, reserved once for every path: mapping and first
// touching the address space costs more than a pass of the kernels.
struct TallFgpCall {
    explicit TallFgpCall(const TallCase& c)
        : rows(c.rows), source(rows, 0.5), r(rows), s(rows), pPrev(rows), qPrev(rows), target(rows),
          scratch(fgpColumnScratchCount(c.rows)) {
        ok = source.ok && r.ok && s.ok && pPrev.ok && qPrev.ok && target.ok && scratch.ready;
        // Each estimate column of the scratch holds rows + 1 doubles.
        const std::int64_t columns = fgpColumnScratchCount(c.rows) / (rows + 1);
        for (std::int64_t column = 0; ok && column < columns; ++column) {
            ok = scratch.ownRows(column * (rows + 1), window) &&
                 scratch.ownRows(column * (rows + 1) + rows + 1 - window, window);
        }
    }

    // Fresh state for a call: zero dual rows in both windows, the given sources.
    void reset(const std::vector<double>& shortSource) {
        for (std::int64_t i = 0; i < window; ++i) {
            source.data()[i] = shortSource[i];
            source.data()[rows - window + i] = shortSource[window + i];
        }
        for (TallColumn* column : {&r, &s, &pPrev, &qPrev}) {
            std::fill_n(column->data(), window, 0.0);
            std::fill_n(column->data() + rows - window, window, 0.0);
        }
    }

    std::int64_t rows;
    TallColumn source, r, s, pPrev, qPrev, target;
    TallReservation scratch;
    bool ok = false;
};

class TallFgpColumn : public ::testing::TestWithParam<TallCase> {};

TEST_P(TallFgpColumn, EndsMatchThePlainFormOnAShortColumnOnEveryPath) {
    const TallCase& c = GetParam();
    TallFgpCall call(c);
    if (!call.ok) GTEST_SKIP() << "cannot reserve the address space of a column of " << c.rows << " rows";
    const std::int64_t rows = call.rows;

    // The short column: the head window, then the tail window.
    std::vector<double> shortSource(2 * window);
    for (std::int64_t i = 0; i < 2 * window; ++i) shortSource[i] = windowValue(i);
    const double lambda = 0.05;
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DDenoiser plain(2 * window, 1, &projection);
    std::vector<double> expected(2 * window);
    plain.denoiseReference(shortSource.data(), lambda, c.iterations, expected.data());

    for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (!simdPathSupported(path)) continue;
        SCOPED_TRACE(simdPathName(path));
        call.reset(shortSource);
        const FgpProblem problem{call.source.data(), c.rows, 1, lambda, 0.0};
        const FgpDualField field{call.r.data(), call.s.data(), call.pPrev.data(), call.qPrev.data()};
        FgpMomentum momentum{1.0, 0.0};
        fgpIterate(path, problem, c.iterations, field, momentum, call.scratch.data());
        fgpFinalEstimate(path, problem, call.r.data(), call.s.data(), call.target.data());

        // Rows within iterations + 2 of the shared rows may have seen them.
        const std::int64_t reach = c.iterations + 2;
        EXPECT_TRUE(sameBits(call.target.data(), expected.data(), window - reach)) << "head";
        EXPECT_TRUE(sameBits(call.target.data() + rows - window + reach,
                             expected.data() + window + reach, window - reach))
            << "tail";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TallFgpColumn, ::testing::ValuesIn(tallCases),
                         [](const ::testing::TestParamInfo<TallCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
