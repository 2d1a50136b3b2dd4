// TV2DBandSplit and TV2DBand: the shared field, the bands' ghosts and the order of
// their sweeps, copies and barriers.
#include "tv2d_band_split.h"

#include <algorithm>
#include <cstring>

#include "heap_array.h"
#include "staggered_array.h"

namespace {

// Splits one slice's columns into contiguous bands that team members sweep at the same time over
// one shared dual field. A band writes only its own columns there and reads its neighbours' edges
// from ghost copies, kept in two parities so that one is read while the other is filled. Each
// round sweeps, publishes the edges and syncs; the estimate and the gap measurement follow. All
// bands must be constructed before one publishes, because publishing goes through pointers the
// neighbour's constructor stored, and restart must precede the first sweep.
constexpr std::int32_t ghostColumns = fgpWavefrontDepth;
constexpr std::int32_t fieldArrays = 4;  // r, s, pPrev, qPrev
// Ghost sets per band: left and right, one per parity of the sweep.
constexpr std::int32_t ghostSetsPerBand = 4;

// Sizes one band's ghost block: 4 sets of 4 arrays, each ghostColumns columns long, so 100 rows
// need 1600 * ghostColumns elements. The 64-bit first factor keeps the whole product in 64 bits.
std::int64_t ghostElements(std::int32_t rows) {
    return std::int64_t{ghostSetsPerBand} * fieldArrays * ghostColumns * rows;
}

// The count is in elements, and the two ranges must not overlap.
template <class T>
void copyColumns(const T* from, T* to, std::int64_t count) {
    std::memcpy(to, from, elementBytes<T>(count));
}

template <class T>
StaggeredLayoutOf<T> fieldLayout(std::int32_t rows, std::int32_t cols) {
    return StaggeredLayoutOf<T>(std::int64_t{rows} * cols, fieldArrays);
}

}  // namespace

// Takes the smallest of the worker count and the two size limits, and at least 1. With 8 workers,
// a width good for 3 bands and elements good for 5, the result is 3; a slice too small for two
// bands, or an empty one, gets a single band.
std::int32_t tvBandCount(std::int32_t rows, std::int32_t cols, std::int32_t workers) {
    std::int64_t bands = workers;
    const std::int64_t byWidth = cols / tvBandMinColumns;
    const std::int64_t byElements = (std::int64_t{rows} * cols) / tvBandMinElements;
    if (byWidth < bands) bands = byWidth;
    if (byElements < bands) bands = byElements;
    return bands > 1 ? static_cast<std::int32_t>(bands) : 1;
}

template <class T>
TV2DBandSplitOf<T>::TV2DBandSplitOf(std::int32_t rows, std::int32_t cols, std::int32_t bands,
                                    T lambda, T lowerBound, TVBoundary boundary,
                                    const TVSpacingOf<T>& spacing)
    : field{}, rows(rows), cols(cols), bands(bands), lambda(lambda), lowerBound(lowerBound),
      boundary(boundary), spacing(spacing), obtained(false) {
    // A split handles a single slice, so the spacing between slices is set to a neutral 1. The
    // this-> is needed because the parameter hides the member.
    this->spacing.slices = T(1);
    const StaggeredLayoutOf<T> layout = fieldLayout<T>(rows, cols);
    const MemoryPlan plan = memoryPlan(rows, cols, bands);
    arrays = plan.arrays.obtain();
    if (!arrays.obtained()) return;
    T* base = static_cast<T*>(arrays.get());
    field = {base + layout.offset(0), base + layout.offset(1), base + layout.offset(2),
             base + layout.offset(3)};
    columnSums = plan.columnSums.obtain();
    // An early return leaves obtained false, and then no band may be built on this split.
    if (!columnSums.obtained()) return;
    ghostSets = plan.ghostSets.obtain();
    obtained = ghostSets.obtained();
}

// The one place where sizes are decided: the constructors obtain their memory from this plan and
// workingMemoryBytes adds up the same plan, so the reported figure follows any change made here.
template <class T>
typename TV2DBandSplitOf<T>::MemoryPlan TV2DBandSplitOf<T>::memoryPlan(std::int32_t rows, std::int32_t cols,
                                                                       std::int32_t bands) {
    const BandPlan band{{ghostElements(rows)}, {fgpColumnScratchCount(rows)}, {tvGapColumnScratchCountOf<T>(rows, false)}};
    return {{fieldLayout<T>(rows, cols).blockElements()}, {2 * std::int64_t{cols}}, {bands}, band, bands};
}

template <class T>
std::uint64_t TV2DBandSplitOf<T>::workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                                     std::int32_t bands) {
    return memoryPlan(rows, cols, bands).bytes();
}

// Takes the band's column range [begin, end) from teamShare and obtains its private memory. The
// ghost pointers are stored in the split, where the neighbours find them to write into. If memory
// runs out, obtained stays false and the pointers are not set, so the band must not be swept.
template <class T>
TV2DBandOf<T>::TV2DBandOf(TV2DBandSplitOf<T>& split, TeamMember& member)
    : split(split), member(member), index(member.index()),
      begin(static_cast<std::int32_t>(teamShare(split.cols, index, split.bands).begin)),
      end(static_cast<std::int32_t>(teamShare(split.cols, index, split.bands).end)),
      path(bestSimdPath()), obtained(false) {
    const typename TV2DBandSplitOf<T>::BandPlan plan =
        TV2DBandSplitOf<T>::memoryPlan(split.rows, split.cols, split.bands).band;
    ghosts = plan.ghosts.obtain();
    if (!ghosts.obtained()) return;
    columnScratch = plan.columnScratch.obtain();
    if (!columnScratch.obtained()) return;
    gapScratch = plan.gapScratch.obtain();
    if (!gapScratch.obtained()) return;
    const std::int64_t length = std::int64_t{ghostColumns} * split.rows;
    typename TV2DBandSplitOf<T>::GhostSets& sets = split.ghostSets[index];
    for (std::int32_t set = 0; set < ghostSetsPerBand; ++set) {
        T* base = ghosts.get() + set * fieldArrays * length;
        // Sets 0 and 1 are the left ghosts of parity 0 and 1, sets 2 and 3 the right ones. Set 3,
        // for instance, starts 12 * length elements into the block and becomes right[1].
        FgpDualFieldOf<T>& ghost = set < 2 ? sets.left[set] : sets.right[set - 2];
        ghost = {base, base + length, base + 2 * length, base + 3 * length};
    }
    obtained = true;
}

// Uses the source and weights of the latest restart, so it is meaningful only after one.
template <class T>
FgpProblemOf<T> TV2DBandOf<T>::problem() const {
    return {source, split.rows, split.cols, split.lambda, split.lowerBound, split.boundary,
            weights, split.spacing};
}

// Starts from a zero field: no start state, and a momentum of 1.
template <class T>
void TV2DBandOf<T>::restart(const T* sliceSource, T* sliceTarget, const T* sliceWeights,
                            const FgpDualFieldOf<T>* in) {
    restart(sliceSource, sliceTarget, sliceWeights, nullptr, T(1), in);
}

// Prepares the band for a new slice, either from a given state or from zero. The start arrays span
// the whole slice and must not overlap the working field, since they are copied with memcpy. When
// in is given, its arrays replace the split's own until the next restart.
template <class T>
void TV2DBandOf<T>::restart(const T* sliceSource, T* sliceTarget, const T* sliceWeights,
                            const FgpDualFieldOf<const T>* start, T t, const FgpDualFieldOf<T>* in) {
    source = sliceSource;
    target = sliceTarget;
    weights = sliceWeights;
    momentum = {t, T(0)};
    // Makes the first sweep read parity 0, the ghosts filled below.
    sweeps = 0;
    field = in != nullptr ? *in : split.field;
    // Arrays not the split's own hold whatever their owner left there.
    const bool written = in != nullptr || started;
    // Set even when a start state is copied in, because the split's arrays then hold values that a
    // later zero start has to clear. Only the first zero start on them skips the clearing.
    if (in == nullptr) started = true;
    const std::int64_t rows = split.rows;
    const FgpDualFieldOf<T>& own = field;
    const std::int64_t length = std::int64_t{ghostColumns} * rows;
    const typename TV2DBandSplitOf<T>::GhostSets& sets = split.ghostSets[index];
    // Read by every band in measure(), between its two syncs: no band restarts before
    // all have passed the second.
    split.ghostSets[index].sourceMagnitude =
        tvLargestMagnitude(source + rows * begin, rows * (end - begin));
    // Without weights the 0.0 goes unused, since measure() then scales by lambda.
    split.ghostSets[index].largestWeight =
        weights != nullptr ? tvLargestWeight(weights + rows * begin, rows * (end - begin)) : 0.0;
    // The ghosts are filled from start rather than from the shared field, because the neighbours
    // may not have copied their own columns yet.
    if (start != nullptr) {
        const auto copyFrom = [&](std::int32_t firstColumn, std::int64_t count,
                                  const FgpDualFieldOf<T>& to) {
            const std::int64_t at = rows * firstColumn;
            copyColumns(start->r + at, to.r, count);
            copyColumns(start->s + at, to.s, count);
            copyColumns(start->pPrev + at, to.pPrev, count);
            copyColumns(start->qPrev + at, to.qPrev, count);
        };
        const std::int64_t at = rows * begin;
        copyFrom(begin, rows * (end - begin),
                 {own.r + at, own.s + at, own.pPrev + at, own.qPrev + at});
        // The neighbours' edge columns as they are before the first sweep.
        if (index > 0) copyFrom(begin - ghostColumns, length, sets.left[0]);
        if (index + 1 < split.bands) copyFrom(end, length, sets.right[0]);
        return;
    }
    if (written) {
        // Each band clears only its own columns, so bands can do this at the same time.
        for (T* array : {own.r, own.s, own.pPrev, own.qPrev})
            std::memset(array + rows * begin, 0, elementBytes<T>(rows * (end - begin)));
    }
    // Only the ghosts of parity 0 are read before a neighbour has written them;
    // those of parity 1 may already be receiving the neighbour's first sweep.
    for (const FgpDualFieldOf<T>* ghost : {&sets.left[0], &sets.right[0]})
        for (T* array : {ghost->r, ghost->s, ghost->pPrev, ghost->qPrev})
            std::memset(array, 0, elementBytes<T>(length));
}

// Copies the band's first columns into the left neighbour's right ghost and its last columns into
// the right neighbour's left ghost. The parity must be the one the neighbours are not reading in
// the current sweep.
template <class T>
void TV2DBandOf<T>::publishEdges(std::int32_t parity) const {
    const std::int64_t rows = split.rows;
    const std::int64_t length = ghostColumns * rows;
    const FgpDualFieldOf<T>& own = field;
    const auto copyInto = [&](std::int32_t firstColumn, const FgpDualFieldOf<T>& ghost) {
        const std::int64_t at = rows * firstColumn;
        copyColumns(own.r + at, ghost.r, length);
        copyColumns(own.s + at, ghost.s, length);
        copyColumns(own.pPrev + at, ghost.pPrev, length);
        copyColumns(own.qPrev + at, ghost.qPrev, length);
    };
    // The outermost bands have a neighbour on one side only. A band must be at least ghostColumns
    // wide, or the copied columns would reach into another band's.
    if (index > 0) copyInto(begin, split.ghostSets[index - 1].right[parity]);
    if (index + 1 < split.bands) copyInto(end - ghostColumns, split.ghostSets[index + 1].left[parity]);
}

template <class T>
void TV2DBandOf<T>::advance(std::int32_t iterations) {
    iterate(iterations);
    // The estimate reads the column left of the band, which without a sweep may not
    // be at its start yet.
    if (iterations <= 0) member.sync();
    fgpFinalEstimateColumns(path, problem(), field.r, field.s, begin, end, target);
}

// Runs the iterations in sweeps of up to fgpWavefrontDepth each: 2 * fgpWavefrontDepth + 1
// iterations take three sweeps, the last of depth 1. All bands must pass the same count, because
// each sweep ends in a sync and a differing number of syncs would leave the team out of step.
template <class T>
void TV2DBandOf<T>::iterate(std::int32_t iterations) {
    const FgpProblemOf<T> slice = problem();
    const FgpDualFieldOf<T>& own = field;
    const typename TV2DBandSplitOf<T>::GhostSets& sets = split.ghostSets[index];
    for (std::int32_t done = 0; done < iterations; done += fgpWavefrontDepth) {
        const std::int32_t depth =
            iterations - done < fgpWavefrontDepth ? iterations - done : fgpWavefrontDepth;
        // The sweep count carries over between calls, so a later call goes on with the ghosts
        // written last: three sweeps write parities 1, 0, 1, and the fourth reads 1.
        const std::int32_t parity = sweeps % 2;
        // The neighbours are overwriting their columns of the shared field meanwhile, so their
        // state from before the sweep is taken from the ghosts.
        fgpSweepBand(path, slice, own, {begin, end, sets.left[parity], sets.right[parity]}, depth,
                     momentum, columnScratch.get());
        // Must come before the sync: once past it, the neighbours read these edges as the starting
        // state of their next sweep.
        publishEdges(1 - parity);
        // No worker fails after the first sync, so this one always returns true.
        member.sync();
        ++sweeps;
    }
}

// Each band sums its own columns, then totals the sums of all columns, so every band gets the same
// result. All bands must call it together, after advance() has written the estimate.
template <class T>
TVObjectiveAndGap TV2DBandOf<T>::measure() {
    const std::int32_t cols = split.cols;
    double* objectiveSums = split.columnSums.get();
    // The shared buffer holds 2 * cols sums: the objective's first, the gap's after them.
    double* gapSums = objectiveSums + cols;
    TVGapProblemOf<T> gap{source, target, field.pPrev, field.qPrev, nullptr,
                          split.rows, cols, 1, split.lambda, split.lowerBound, split.boundary,
                          1.0, weights, split.spacing};
    member.sync();  // every band's estimate is written
    double magnitude = 0.0;
    double largestWeight = 0.0;
    // The scale has to be the same in all bands, so it comes from the maximum over the whole
    // slice: bands with magnitudes 3 and 5 both use 5.
    for (std::int32_t b = 0; b < split.bands; ++b) {
        magnitude = std::max(magnitude, split.ghostSets[b].sourceMagnitude);
        largestWeight = std::max(largestWeight, split.ghostSets[b].largestWeight);
    }
    gap.scale = tvGapScale(magnitude, weights != nullptr ? largestWeight : split.lambda,
                           split.lowerBound);
    // Writes only entries begin to end of the shared sums, so the bands need no lock here.
    tvGapColumnSums(gap, begin, end, objectiveSums, gapSums, gapScratch.get());
    member.sync();  // every column's sums are written
    return tvGapTotal(cols, objectiveSums, gapSums, gap.scale);
}

// The member definitions are visible only in this source file, so other files can link to just the
// element types instantiated here.
template class TV2DBandSplitOf<double>;
template class TV2DBandSplitOf<float>;
template class TV2DBandOf<double>;
template class TV2DBandOf<float>;
