// TVChannelDenoiser: construction, the plain FGP steps on the coupled channels, and
// the calls of the fused pass. Every plain step is one rounded IEEE double operation
// at a time in the written order (no fused multiply-add, no regrouping).
#include "tv_channel_denoiser.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "fgp_recurrences.h"
#include "int32_products.h"
#include "staggered_array.h"

namespace {

// Each iteration forms an estimate from the extrapolated dual field (r, s), moves the field along
// the estimate's differences, projects it per pixel and extrapolates it with the momentum. The
// plain methods do this in whole passes through image.target, while the fused ones hand several
// iterations at once to a wavefront working in per-worker scratch. Field and momentum carry over
// between calls, so a new image needs a restart first. On a team the field is shared by bands of
// columns, whereas each member has its own momentum.
StaggeredLayout channelLayout(std::int32_t rows, std::int32_t cols, std::int32_t channels) {
    return StaggeredLayout(std::int64_t{rows} * cols * channels, 4);
}

// Per worker: the wavefront's estimate columns and, on a team, its ghosts (four
// arrays, fgpChannelWavefrontDepth columns on each side).
std::int64_t columnsPerWorker(std::int32_t rows, std::int32_t channels, std::int32_t workers) {
    // iterateOnTeam lays the scratch out in the same way, wavefront columns first and ghosts
    // behind them, so both must change together. The 8 is four arrays times two sides; a single
    // worker sweeps the whole image and needs none.
    const std::int64_t ghosts = workers > 1 ? 8 * fgpChannelWavefrontDepth * fgpChannelColumnCount(rows, channels) : 0;
    return fgpChannelWavefrontCount(rows, channels) + ghosts;
}

std::int64_t columnCount(std::int32_t rows, std::int32_t channels, std::int32_t workers) {
    return workers * columnsPerWorker(rows, channels, workers);
}

}  // namespace

TVChannelDenoiser::TVChannelDenoiser(std::int32_t rows, std::int32_t cols, std::int32_t channels,
                                     double lowerBound, TVBoundary boundary,
                                     std::int32_t workers, const TVSpacing& spacing) noexcept
    : rows(rows), cols(cols), channels(channels), workers(workers > 1 ? workers : 1),
      count(std::int64_t{rows} * cols * channels), lowerBound(lowerBound), boundary(boundary),
      spacing{spacing.rows, spacing.cols, 1.0} {
    assert(rows >= 0 && cols >= 0 && channels >= 1 && int32ProductsFit(rows, cols, channels));
    const StaggeredLayout layout = channelLayout(rows, cols, channels);
    // The member holds the clamped count, and scratchOf computes its offsets from the same member,
    // so the size obtained here and the slices handed out later agree.
    const MemoryPlan plan = memoryPlan(rows, cols, channels, this->workers);
    arrays = plan.arrays.obtain();
    columns = plan.columns.obtain();
    obtained = arrays.obtained() && columns.obtained();
    if (!obtained) {
        arrays = ZeroedBlock();
        columns = HeapArray<double>();
        return;
    }
    auto* const block = static_cast<double*>(arrays.get());
    r = block + layout.offset(0);
    s = block + layout.offset(1);
    pPrev = block + layout.offset(2);
    qPrev = block + layout.offset(3);
}

TVChannelDenoiser::MemoryPlan TVChannelDenoiser::memoryPlan(std::int32_t rows, std::int32_t cols,
                                                             std::int32_t channels, std::int32_t workers) {
    const std::int32_t w = workers > 1 ? workers : 1;
    return {{channelLayout(rows, cols, channels).blockElements()}, {columnCount(rows, channels, w)}};
}

std::uint64_t TVChannelDenoiser::workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                                    std::int32_t channels, std::int32_t workers) {
    return memoryPlan(rows > 0 ? rows : 0, cols > 0 ? cols : 0, channels, workers).bytes();
}

void TVChannelDenoiser::restart() {
    if (count > 0) {
        std::fill_n(r, count, 0.0);
        std::fill_n(s, count, 0.0);
        std::fill_n(pPrev, count, 0.0);
        std::fill_n(qPrev, count, 0.0);
    }
    // Momentum and field go back together: a momentum left from the previous image would
    // extrapolate the cleared field with the weights of a late iteration.
    t = 1.0;
    tNext = 0.0;
}

// With 100 rows, 3 channels and a share of columns 2 to 4 (end excluded), a column is 300 doubles,
// so 600 are cleared from offset 600 in each array. t and tNext stay as they are, since team runs
// take their momentum from the caller.
void TVChannelDenoiser::restartOnTeam(TeamMember& member) {
    const TeamShare share = teamShare(cols, member.index(), member.size());
    const std::int64_t column = std::int64_t{rows} * channels;
    const std::int64_t begin = share.begin * column;
    const std::int64_t length = (share.end - share.begin) * column;
    std::fill_n(r + begin, length, 0.0);
    std::fill_n(s + begin, length, 0.0);
    std::fill_n(pPrev + begin, length, 0.0);
    std::fill_n(qPrev + begin, length, 0.0);
    // No member may go on before every share is cleared, because its sweep also needs columns of
    // its neighbours.
    member.sync();
}

// target = max(lowerBound, source - lambda * L(r, s)) channel by channel, L the
// backward-difference divergence, the adjoint of dualStep's forward differences;
// on a spaced grid d = (r - a) ky + (s - b) kx, and with weights, whose dual is not
// scaled, target = max(lowerBound, source - L(r, s)).
void TVChannelDenoiser::primalStep(const TVChannelImage& image, double lambda) const {
    const std::int64_t columnStep = std::int64_t{rows} * channels;
    const TVAxisFactors h = tvAxisFactors(spacing);
    withEdge(boundary, [&](auto edge) {
        withWeighting(image.weights, spacing, [&](auto weight, auto spacingPolicy) {
            using Edge = decltype(edge);
            for (std::int32_t c = 0; c < channels; ++c) {
                for (std::int32_t j = 0; j < cols; ++j) {
                    for (std::int32_t i = 0; i < rows; ++i) {
                        // The field keeps the channels of one column side by side, the image keeps
                        // them channelStride apart. With 4 rows, 5 columns, 3 channels and a
                        // stride of 20, pixel (1, 1) of channel 2 is at e = 1 + 4 * (2 + 3) = 21
                        // in the field and at x = 1 + 4 + 40 = 45 in the image.
                        const std::int64_t e = i + rows * (c + std::int64_t{channels} * j);
                        const std::int64_t x = i + std::int64_t{rows} * j + image.channelStride * c;
                        const double a = i > 0 ? r[e - 1] : Edge::before(r[e + rows - 1]);
                        const double b =
                            j > 0 ? s[e - columnStep] : Edge::before(s[e + columnStep * (cols - 1)]);
                        // On a unit grid both forms are the same sum but group it differently, so
                        // their rounding can differ. The unit form keeps its own order to preserve
                        // the bits the fused pass reproduces.
                        const double d = decltype(spacingPolicy)::unit
                                             ? ((r[e] - a) + s[e]) - b
                                             : (r[e] - a) * h.rows + (s[e] - b) * h.cols;
                        const double y = decltype(weight)::perElement ? image.source[x] - d
                                                                      : image.source[x] - d * lambda;
                        // A NaN y fails the comparison and is stored, so it stays visible in the
                        // estimate instead of turning into the bound.
                        image.target[x] = lowerBound > y ? lowerBound : y;
                    }
                }
            }
        });
    });
}

// (r_c, s_c) += tau * (forward differences of channel c of the estimate), tau =
// 1 / (8 lambda), beyond the edge as the rule says; where the rule has no component
// across the edge (replicate) it stays +0.0. Weighted and spaced (tv_weighting.h):
// tau = 1 / (|D|^2 lambda), or 1 / |D|^2 with weights, and along each axis tau / h.
void TVChannelDenoiser::dualStep(const TVChannelImage& image, double lambda) {
    const TVAxisFactors h = tvAxisFactors(spacing);
    const double* estimate = image.target;
    withEdge(boundary, [&](auto edge) {
        withWeighting(image.weights, spacing, [&](auto weight, auto spacingPolicy) {
            using Edge = decltype(edge);
            using Spacing = decltype(spacingPolicy);
            const double tau = tvStepSize<decltype(weight), Spacing>(lambda, h, false);
            const TVAxisFactors step = tvAxisSteps<Spacing>(tau, h);
            for (std::int32_t c = 0; c < channels; ++c) {
                for (std::int32_t j = 0; j < cols; ++j) {
                    for (std::int32_t i = 0; i < rows; ++i) {
                        const std::int64_t e = i + rows * (c + std::int64_t{channels} * j);
                        const std::int64_t x = i + std::int64_t{rows} * j + image.channelStride * c;
                        const bool down = i < rows - 1;
                        const bool right = j < cols - 1;
                        // x - i is the first row of this column, and the offset in v leads to the
                        // first column of this row: the policy gets the last and the first value
                        // of the axis, and no element past the image is read.
                        const double u = down ? estimate[x + 1] : Edge::beyond(estimate[x], estimate[x - i]);
                        const double v = right ? estimate[x + rows]
                                               : Edge::beyond(estimate[x], estimate[x - std::int64_t{rows} * j]);
                        if (down || Edge::crossesEdge) r[e] = (estimate[x] - u) * step.rows + r[e];
                        if (right || Edge::crossesEdge) s[e] = (estimate[x] - v) * step.cols + s[e];
                    }
                }
            }
        });
    });
}

// Per pixel: n = |(r_0, s_0, r_1, s_1, ...)|, its squares summed in that order,
// (p_c, q_c) = (r_c, s_c) / max(1, n), then (r_c, s_c) = (p_c, q_c) + c ((p_c, q_c) -
// previous) and previous = (p_c, q_c). Where n overflowed although the dual step
// read only finite estimates (every channel's own, below and to the right, +0.0
// outside), (p_c, q_c) is the limit of the quotient (fgpChannelBallLimit). With
// weights the ball has radius lambda_e: (p_c, q_c) = (r_c, s_c) where n^2 <=
// lambda_e^2, else (r_c, s_c) (lambda_e / n), and lambda_e times the limit where n
// overflowed from finite estimates.
void TVChannelDenoiser::projectAndExtrapolate(const TVChannelImage& image, double c) {
    const double* estimate = image.target;
    for (std::int32_t j = 0; j < cols; ++j) {
        for (std::int32_t i = 0; i < rows; ++i) {
            double squares = 0.0;
            std::int32_t infinite = 0;
            bool finite = true;
            for (std::int32_t k = 0; k < channels; ++k) {
                const std::int64_t e = i + rows * (k + std::int64_t{channels} * j);
                const std::int64_t x = i + std::int64_t{rows} * j + image.channelStride * k;
                squares = k == 0 ? r[e] * r[e] + s[e] * s[e] : (squares + r[e] * r[e]) + s[e] * s[e];
                // n can overflow without an infinite component: 1e200 is finite, but its square is
                // not. The count lets the limit tell the two cases apart.
                infinite += (std::isinf(r[e]) ? 1 : 0) + (std::isinf(s[e]) ? 1 : 0);
                const double u = i < rows - 1 ? estimate[x + 1] : 0.0;
                const double v = j < cols - 1 ? estimate[x + rows] : 0.0;
                finite = finite && std::isfinite(estimate[x]) && std::isfinite(u) && std::isfinite(v);
            }
            // p and q come by value, so overwriting r[e] and s[e] does not disturb them, and the
            // previous projection is read before it is replaced. With p = 0.6, previous 0.4 and c
            // = 0.5 the component becomes 0.7; it may leave the ball, and the next iteration
            // projects it again.
            const auto extrapolate = [&](std::int64_t e, double p, double q) {
                r[e] = (p - pPrev[e]) * c + p;
                s[e] = (q - qPrev[e]) * c + q;
                pPrev[e] = p;
                qPrev[e] = q;
            };
            if (image.weights != nullptr) {
                const double lambda = image.weights[i + std::int64_t{rows} * j];
                // With lambda = 2 and one channel holding (3, 4), squares is 25 > 4, n = 5 and the
                // ratio 0.4 gives (1.2, 1.6), of length 2. At lambda = 0 a zero pixel counts as
                // inside, which avoids 0 / 0.
                const bool inside = squares <= lambda * lambda;
                const double n = inside ? 1.0 : std::sqrt(squares);
                const bool limit = !inside && n == std::numeric_limits<double>::infinity() && finite;
                // A NaN norm makes the ratio NaN, so here it spreads to all channels of the pixel;
                // in the unweighted branch the divisor becomes 1 and finite components keep their
                // values.
                const double ratio = inside || limit ? 1.0 : lambda / n;
                for (std::int32_t k = 0; k < channels; ++k) {
                    const std::int64_t e = i + rows * (k + std::int64_t{channels} * j);
                    if (inside) extrapolate(e, r[e], s[e]);
                    else if (limit)
                        extrapolate(e, lambda * fgpChannelBallLimit(r[e], infinite),
                                    lambda * fgpChannelBallLimit(s[e], infinite));
                    else extrapolate(e, r[e] * ratio, s[e] * ratio);
                }
                continue;
            }
            const double n = std::sqrt(squares);
            const double d = n > 1.0 ? n : 1.0;  // ordered: a NaN norm divides by 1
            const bool limit = n == std::numeric_limits<double>::infinity() && finite;
            for (std::int32_t k = 0; k < channels; ++k) {
                const std::int64_t e = i + rows * (k + std::int64_t{channels} * j);
                const double p = limit ? fgpChannelBallLimit(r[e], infinite) : r[e] / d;
                const double q = limit ? fgpChannelBallLimit(s[e], infinite) : s[e] / d;
                extrapolate(e, p, q);
            }
        }
    }
}

void TVChannelDenoiser::denoiseReference(const TVChannelImage& image, double lambda,
                                         std::int32_t iterations) {
    iterateReference(image, lambda, iterations);
    // The result is formed from (r, s) as the last extrapolation left them.
    primalStep(image, lambda);
}

void TVChannelDenoiser::iterateReference(const TVChannelImage& image, double lambda,
                                         std::int32_t iterations) {
    for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
        primalStep(image, lambda);
        dualStep(image, lambda);
        // The weight needs the momentum before and after the step, so t is replaced only after the
        // weight has been formed.
        tNext = fgpNextMomentum(t);
        projectAndExtrapolate(image, fgpExtrapolationWeight(t, tNext));
        t = tNext;
    }
}

FgpChannelProblem TVChannelDenoiser::problemOf(const TVChannelImage& image, double lambda) const {
    return {image.source, image.channelStride, rows, cols, channels, lambda, lowerBound, boundary,
            image.weights, spacing};
}

// The offset counts with the number of workers given to the constructor, not with the size of the
// present team, so the slices stay disjoint when a smaller team runs.
double* TVChannelDenoiser::scratchOf(std::int32_t worker) const {
    return columns.get() + worker * columnsPerWorker(rows, channels, workers);
}

void TVChannelDenoiser::denoise(const TVChannelImage& image, double lambda,
                                std::int32_t iterations) {
    denoiseOn(bestSimdPath(), image, lambda, iterations);
}

void TVChannelDenoiser::denoiseOn(SimdPath path, const TVChannelImage& image, double lambda,
                                  std::int32_t iterations) {
    if (count == 0 || !edgeHasFusedPass(boundary)) {
        denoiseReference(image, lambda, iterations);
        return;
    }
    iterateOn(path, image, lambda, iterations);
    const FgpChannelProblem problem = problemOf(image, lambda);
    for (std::int32_t j = 0; j < cols; ++j)
        fgpChannelEstimateColumn(path, problem, r, s, j, image.target + std::int64_t{rows} * j,
                                 image.channelStride);
}

void TVChannelDenoiser::iterate(const TVChannelImage& image, double lambda,
                                std::int32_t iterations) {
    if (count == 0 || !edgeHasFusedPass(boundary)) {
        iterateReference(image, lambda, iterations);
        return;
    }
    iterateOn(bestSimdPath(), image, lambda, iterations);
}

void TVChannelDenoiser::iterateOn(SimdPath path, const TVChannelImage& image, double lambda,
                                  std::int32_t iterations) {
    const FgpChannelProblem problem = problemOf(image, lambda);
    const FgpChannelField field{r, s, pPrev, qPrev};
    const FgpChannelBand whole{0, cols, 0, cols, {}, {}};
    FgpMomentum momentum{t, tNext};
    for (std::int32_t done = 0; done < iterations;) {
        // The last sweep takes what is left: with a depth of 4, 10 iterations would run as 4, 4
        // and 2. A count of 0 or less runs no sweep and leaves the state alone.
        const std::int32_t depth = std::min(fgpChannelWavefrontDepth, iterations - done);
        double weights[fgpChannelWavefrontDepth];
        // A sweep has several iterations under way at once, so their weights are worked out
        // beforehand, weights[0] for the first of them.
        for (std::int32_t l = 0; l < depth; ++l) weights[l] = fgpAdvanceMomentum(momentum);
        fgpChannelWavefront(path, problem, field, whole, weights, depth, scratchOf(0));
        done += depth;
    }
    t = momentum.t;
    tNext = momentum.tNext;
}

// Works on the shared field but leaves the object's t and tNext alone. Each member advances its
// own momentum through the same sequence, so all must start from equal values and pass the same
// iteration count; otherwise the weights differ between bands, or the barriers no longer pair up.
void TVChannelDenoiser::iterateOnTeam(TeamMember& member, FgpMomentum& momentum,
                                      const TVChannelImage& image, double lambda,
                                      std::int32_t iterations) {
    assert(member.size() <= workers && member.size() <= cols && edgeHasFusedPass(boundary));
    const SimdPath path = bestSimdPath();
    const FgpChannelProblem problem = problemOf(image, lambda);
    const FgpChannelField field{r, s, pPrev, qPrev};
    const std::int32_t worker = member.index();
    const TeamShare share = teamShare(cols, worker, member.size());
    const std::int64_t step = std::int64_t{rows} * channels;
    const std::int64_t ghostColumns = fgpChannelWavefrontDepth * step;
    double* const scratch = scratchOf(worker);
    double* const ghosts = scratch + fgpChannelWavefrontCount(rows, channels);
    const auto ghostField = [&](std::int32_t side) {
        double* const at = ghosts + 4 * ghostColumns * side;
        return FgpChannelField{at, at + ghostColumns, at + 2 * ghostColumns, at + 3 * ghostColumns};
    };
    FgpChannelBand band{static_cast<std::int32_t>(share.begin), static_cast<std::int32_t>(share.end),
                        0, 0, ghostField(0), ghostField(1)};
    // One iteration makes a column depend on its neighbours on both sides, so a sweep of full
    // depth reaches that many columns out. With a depth of 4 and 20 columns, the band 5 to 10
    // would have ghosts from 1 to 14; the band 0 to 5 would have none on the left and end at 9.
    band.ghostBegin = std::max(0, band.begin - fgpChannelWavefrontDepth);
    band.ghostEnd = std::min(cols, band.end + fgpChannelWavefrontDepth);
    // The neighbours overwrite their columns while this band is swept, so the values from before
    // the sweep are kept as copies. At an image edge the length is 0 and nothing is copied.
    const auto copyGhosts = [&] {
        const std::int64_t left = step * (band.begin - band.ghostBegin);
        const std::int64_t right = step * (band.ghostEnd - band.end);
        const double* const arrays[4] = {r, s, pPrev, qPrev};
        double* const leftCopies[4] = {band.leftGhost.r, band.leftGhost.s, band.leftGhost.pPrev,
                                       band.leftGhost.qPrev};
        double* const rightCopies[4] = {band.rightGhost.r, band.rightGhost.s,
                                        band.rightGhost.pPrev, band.rightGhost.qPrev};
        for (std::int32_t a = 0; a < 4; ++a) {
            std::copy_n(arrays[a] + step * band.ghostBegin, left, leftCopies[a]);
            std::copy_n(arrays[a] + step * band.end, right, rightCopies[a]);
        }
    };
    for (std::int32_t done = 0; done < iterations;) {
        const std::int32_t depth = std::min(fgpChannelWavefrontDepth, iterations - done);
        double weights[fgpChannelWavefrontDepth];
        for (std::int32_t l = 0; l < depth; ++l) weights[l] = fgpAdvanceMomentum(momentum);
        copyGhosts();
        member.sync();  // every ghost copied before any band changes
        fgpChannelWavefront(path, problem, field, band, weights, depth, scratch);
        // Without this barrier a quick member would copy ghosts for the next sweep from a band
        // still being changed.
        member.sync();  // every band swept
        done += depth;
    }
}

// Members write separate columns, but a column's estimate also depends on the dual of the column
// to its left, perhaps from another share. All bands must therefore be finished, as the closing
// barrier of iterateOnTeam ensures. There is no barrier at the end here, so a caller who needs the
// whole image has to wait for the other members.
void TVChannelDenoiser::finalEstimateOnTeam(TeamMember& member, const TVChannelImage& image,
                                            double lambda) {
    const SimdPath path = bestSimdPath();
    const FgpChannelProblem problem = problemOf(image, lambda);
    const TeamShare share = teamShare(cols, member.index(), member.size());
    for (std::int64_t j = share.begin; j < share.end; ++j)
        fgpChannelEstimateColumn(path, problem, r, s, static_cast<std::int32_t>(j),
                                 image.target + rows * j, image.channelStride);
}
