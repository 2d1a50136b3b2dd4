// TV2DBandSplit: one M x N slice denoised by a team of workers side by side, each
// sweeping its own band of columns with the fused kernels, one synchronisation per
// sweep of fgpWavefrontDepth iterations. Every element gets the operations of
// TV2DDenoiser's fused path in the same order, so the estimate, the dual field and
// every number of the gap come out with the same bits for any number of bands.
// The element type T is double, or float for the single-precision path (whose gap
// is formed in double, tv_duality_gap.h).
//
// The dual field lives in four shared arrays (r, s, pPrev, qPrev; after every
// iteration p equals pPrev, so the gap reads pPrev and qPrev): the split's own, or
// those a slice's state is handed back in. Band b owns columns
// [begin, end): only its worker writes them. Its ghosts (fgp_kernels.h) come in two
// sets, one per parity of the sweep: at the end of sweep g every band writes its
// edge columns into its neighbours' ghosts of parity g + 1, then all wait; in sweep
// g + 1 they read those, while the set of parity g, which a slower neighbour may
// still be reading, is left alone. Between sweeps no worker reads another's columns
// of the field; the final estimate and the gap, which do, run between barriers.
#pragma once

#include <cstdint>

#include "fgp_kernels.h"
#include "heap_array.h"
#include "tv_duality_gap.h"
#include "worker_team.h"
#include "zeroed_block.h"

// Bands narrower than this, or holding fewer elements, cost more in repeated ghost
// work and barriers than their worker gains.
constexpr std::int32_t tvBandMinColumns = 16;
constexpr std::int64_t tvBandMinElements = 8192;

// The number of bands a rows x cols slice is split into for at most `workers`
// workers: 1 where splitting does not pay.
std::int32_t tvBandCount(std::int32_t rows, std::int32_t cols, std::int32_t workers);

template <class T>
class TV2DBandOf;

// What the slice problem holds fixed and the state the bands share. lambda and the
// bound are those of the iteration, in T; the gap certifies that problem.
template <class T>
class TV2DBandSplitOf {
public:
    // Obtains the four shared arrays, zero-filled in one block, and the column sums
    // of the gap; see obtainedMemory().
    TV2DBandSplitOf(std::int32_t rows, std::int32_t cols, std::int32_t bands, T lambda,
                    T lowerBound, TVBoundary boundary, const TVSpacingOf<T>& spacing = {});
    TV2DBandSplitOf(const TV2DBandSplitOf&) = delete;
    TV2DBandSplitOf& operator=(const TV2DBandSplitOf&) = delete;

    bool obtainedMemory() const { return obtained; }

private:
    // The ghosts of band b (set by its worker before the first barrier), and the
    // largest |source| of its columns in the slice (set at each restart).
    struct GhostSets {
        FgpDualFieldOf<T> left[2];
        FgpDualFieldOf<T> right[2];
        double sourceMagnitude;
        double largestWeight;  // of its columns of the slice's weights (0 without)
    };

public:
    // What a band obtains, in this order.
    struct BandPlan {
        HeapPiece<T> ghosts;
        HeapPiece<T> columnScratch;
        HeapPiece<double> gapScratch;

        std::uint64_t bytes() const noexcept {
            return ghosts.bytes() + columnScratch.bytes() + gapScratch.bytes();
        }
    };
    // What the split obtains, in this order, and each of its bands.
    struct MemoryPlan {
        ZeroedPiece<T> arrays;
        HeapPiece<double> columnSums;
        HeapPiece<GhostSets> ghostSets;
        BandPlan band;
        std::int32_t bands;

        std::uint64_t bytes() const noexcept {
            return arrays.bytes() + columnSums.bytes() + ghostSets.bytes() +
                   static_cast<std::uint64_t>(bands) * band.bytes();
        }
    };
    static MemoryPlan memoryPlan(std::int32_t rows, std::int32_t cols, std::int32_t bands);

    // Bytes the split obtains, for itself and for all its bands, as the system or
    // heap hold them.
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                            std::int32_t bands);

private:
    friend class TV2DBandOf<T>;

    ZeroedBlock arrays;               // r, s, pPrev and qPrev, staggered
    FgpDualFieldOf<T> field;
    HeapArray<double> columnSums;     // objective sums, then gap sums, one per column
    HeapArray<GhostSets> ghostSets;  // one per band
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t bands;
    T lambda;
    T lowerBound;
    TVBoundary boundary;
    TVSpacingOf<T> spacing;
    bool obtained;
};

// The band of one worker: its columns, its ghosts and its scratch. Every worker of
// the team makes the same calls in the same order; each one that synchronises does
// so with all the others.
template <class T>
class TV2DBandOf {
public:
    // Band member.index() of the split; obtains this band's ghosts and scratch (see
    // obtainedMemory(), to be passed to the team's first sync before any other call).
    TV2DBandOf(TV2DBandSplitOf<T>& split, TeamMember& member);
    TV2DBandOf(const TV2DBandOf&) = delete;
    TV2DBandOf& operator=(const TV2DBandOf&) = delete;

    bool obtainedMemory() const { return obtained; }

    // Starts a new slice: the band's columns of the field (after a first slice) and
    // its first ghosts at +0.0, the momentum at its start. No sync: until the first
    // sweep ends nobody reads what another band wrote.
    // sliceWeights: the slice's lambda per element (tv_weighting.h), or nullptr.
    // in: whole-slice arrays r, s, pPrev, qPrev the slice iterates in (where its state
    // is handed back: every band of the slice names the same), or nullptr for the
    // split's own; the band writes all its columns of them here.
    void restart(const T* source, T* target, const T* sliceWeights = nullptr,
                 const FgpDualFieldOf<T>* in = nullptr);
    // The same from a slice's state: the field as `start` holds it (whole-slice
    // arrays r, s, pPrev, qPrev) and the momentum t.
    void restart(const T* source, T* target, const T* sliceWeights,
                 const FgpDualFieldOf<const T>* start, T t, const FgpDualFieldOf<T>* in = nullptr);

    T momentumNow() const { return momentum.t; }

    // `iterations` more iterations (a sync after every sweep), then the band's
    // columns of the estimate written into target.
    void advance(std::int32_t iterations);

    // The sweeps of advance without the estimate: calls of this, then advance(0),
    // give the bits of one advance over all their iterations.
    void iterate(std::int32_t iterations);

    // The objective and the gap of the estimate the last advance wrote, summed over
    // all columns in column order: the same bits for every band (two syncs).
    TVObjectiveAndGap measure();

private:
    FgpProblemOf<T> problem() const;
    // Writes the band's edge columns into its neighbours' ghosts of that parity.
    void publishEdges(std::int32_t parity) const;

    TV2DBandSplitOf<T>& split;
    TeamMember& member;
    std::int32_t index;
    std::int32_t begin;
    std::int32_t end;
    HeapArray<T> ghosts;            // two sets of four arrays on each side
    HeapArray<T> columnScratch;
    HeapArray<double> gapScratch;
    const T* source = nullptr;
    T* target = nullptr;
    const T* weights = nullptr;
    FgpDualFieldOf<T> field{};      // the slice's: the split's own, or those of restart
    FgpMomentumOf<T> momentum{T(1), T(0)};
    std::int32_t sweeps = 0;        // of this slice, for the parity of the ghosts
    bool started = false;           // a slice has run in the split's own field: no longer zero
    SimdPath path;
    bool obtained;
};

using TV2DBandSplit = TV2DBandSplitOf<double>;
using TV2DBand = TV2DBandOf<double>;

extern template class TV2DBandSplitOf<double>;
extern template class TV2DBandSplitOf<float>;
extern template class TV2DBandOf<double>;
extern template class TV2DBandOf<float>;
