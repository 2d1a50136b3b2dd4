// The stopping-rule table of docs/performance.md: for each noisy image that
// bench/make_stop_images.py writes, lambdas 0.5 to 4 sigma and the couplings,
// the time of the core call (tvDenoise, no host around it) to today's default
// stop (relative gap 1e-4, a check every tvGapCheckInterval iterations) and to
// the certified RMS stop, each result's RMS distance to a long-run reference
// (relative to the reference's range), and the first iteration at which the
// certified distance meets the tolerance when it is evaluated after every
// iteration (for the schedule's lateness). Beside the new stop, the same call on x
// rounded to single (computed in single, as a single x is by default): its time, its
// RMS distance to the same reference, and its time over the double call's.
//
// usage: tvmex_stop_table DIR THREADS FRACTION [TRACE.csv]
//   FRACTION: the RMS tolerance as a share of the range of x.
//   TRACE.csv: per-iteration distances of the first row (camera, sigma 0.1).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "constraint_projection.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_certificate.h"
#include "tv_denoise.h"
#include "tv_duality_gap.h"

namespace {

// Each line of DIR/list.txt becomes one Input, and main sweeps those over coupling, lambda and
// tolerance fraction. Every combination is solved by a cached long run, by the two stopping rules
// and in single, and the solutions meet in rms, always against the same long run. firstMeeting
// steps a denoiser by hand, outside tvDenoise, to find out when a stop would have been possible.
// The cached long runs live in DIR, so a later start of the program reuses them.
struct Input {
    std::string file;
    std::int32_t rows, cols, slices;
    double sigma;
    std::string kind;
    std::vector<double> x;
    std::vector<float> single;  // x rounded, as a host hands a single x
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Run {
    std::vector<double> y;
    std::vector<TVDenoiseReport> reports;
    // Infinity lets the first std::min take any measured time, both in run and in main's rounds,
    // where the Run starts out empty.
    double time = INFINITY;
};

// Every repeat overwrites y and reports, so the result holds the last call's solution beside the
// fastest call's time.
Run run(const Input& in, const TVDenoiseSettings& s, int repeats) {
    Run r;
    r.y.resize(in.x.size());
    r.reports.resize(tvReportCount(in.slices, s.coupling));
    for (int k = 0; k < repeats; ++k) {
        // The output buffers are sized and zero-filled before the clock starts, so their
        // allocation is not in the figure.
        const auto start = std::chrono::steady_clock::now();
        tvDenoise(in.x.data(), in.rows, in.cols, in.slices, s, r.y.data(), r.reports.data());
        r.time = std::min(r.time, seconds(start));
    }
    return r;
}

// The call on the single x (only the call timed); y widened afterwards.
Run runSingle(const Input& in, const TVDenoiseSettings& s) {
    Run r;
    std::vector<float> y(in.single.size());
    r.reports.resize(tvReportCount(in.slices, s.coupling));
    const auto start = std::chrono::steady_clock::now();
    tvDenoise(in.single.data(), in.rows, in.cols, in.slices, s, y.data(), r.reports.data());
    r.time = seconds(start);
    // Widening float to double is exact, so the RMS distance computed later shows only the error
    // of the single computation.
    r.y.assign(y.begin(), y.end());
    return r;
}

// Divides by the length of a, so a must not be empty and b must be at least as long.
double rms(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum / double(a.size()));
}

// Needs at least one element, since both iterators are dereferenced.
double range(const std::vector<double>& a) {
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    return *hi - *lo;
}

// Per-iteration trace of one slice (2-D) or of the volume: iterations until the
// certified distance (best dual so far) meets `tolerance`, and optionally every
// iteration's distances into `csv` (up to `most`).
struct TracePoint {
    // Counts from 1, so the first point describes the state after one iteration.
    std::int32_t iteration;
    // certified uses this iteration's dual alone, certifiedBest the best one so far, and truth is
    // the RMS distance to the reference. The first two are upper bounds to compare with the third.
    double gap, certified, certifiedBest, truth;
};

// Returns the 1-based iteration, or -1 when the tolerance is not met within `most`. With a trace
// the loop runs through all `most` iterations, and reference must then be non-null; without one it
// ends at the first success. For volume coupling slice is ignored.
std::int32_t firstMeeting(const Input& in, std::int32_t slice, TVCoupling coupling,
                          const TVDenoiseSettings& s, double tolerance, std::int32_t most,
                          const std::vector<double>* reference, std::vector<TracePoint>* trace) {
    const bool volume = coupling == TVCoupling::volume;
    // Widening the first factor makes the whole product 64-bit.
    const std::int64_t n = std::int64_t{in.rows} * in.cols * (volume ? in.slices : 1);
    // Slices lie one after another, so slice 2 of a 256 x 256 stack starts at element 131072.
    const double* b = in.x.data() + (volume ? 0 : n * slice);
    std::vector<double> y(n);
    ThresholdConstraintProjectionFunc projection(s.lowerBound);
    // Just one of the two is created; every later choice between them must test volume, because
    // the other stays null.
    TV2DDenoiser* d2 = nullptr;
    TV3DDenoiser* d3 = nullptr;
    if (volume)
        d3 = new TV3DDenoiser(in.rows, in.cols, in.slices, s.lowerBound, s.boundary);
    else
        d2 = new TV2DDenoiser(in.rows, in.cols, &projection, s.boundary);
    // The problem is built once and points into y and the denoiser's own dual arrays, so each
    // iteration's new values are seen without rebuilding it. y must therefore not be resized, and
    // the denoiser must outlive g.
    TVGapProblem g{b, y.data(), volume ? d3->projectedDualRows() : d2->projectedDualRows(),
                   volume ? d3->projectedDualCols() : d2->projectedDualCols(),
                   volume ? d3->projectedDualSlices() : nullptr, in.rows, in.cols,
                   volume ? in.slices : 1, s.lambda, s.lowerBound, s.boundary};
    // Depends only on the input, lambda and the bound, none of which change in the loop.
    g.scale = tvGapScale(tvLargestMagnitude(b, n), s.lambda, s.lowerBound);
    const std::int64_t columns = tvGapColumnCount(g);
    // One block in three parts: two runs of `columns` sums, which tvGapTotal reads, then the
    // working room of tvGapColumnSums.
    std::vector<double> scratch(2 * columns + tvGapColumnScratchCount(in.rows));
    // Lives across the loop, because it carries the best dual from one iteration to the next.
    TVDistanceCertificate best(n);
    std::int32_t met = -1;
    for (std::int32_t k = 1; k <= most; ++k) {
        // Asks for a single iteration per call, so that the certificate can be evaluated between
        // any two.
        if (volume) d3->denoise(b, s.lambda, 1, y.data()); else d2->denoise(b, s.lambda, 1, y.data());
        tvGapColumnSums(g, 0, columns, scratch.data(), scratch.data() + columns, scratch.data() + 2 * columns);
        const TVObjectiveAndGap sums = tvGapTotal(columns, scratch.data(), scratch.data() + columns, g.scale);
        const double certifiedBest = best.distance(sums);
        // The test on met keeps the first success when a trace makes the loop go on.
        if (met < 0 && certifiedBest <= tolerance) met = k;
        if (trace != nullptr) {
            // A fresh certificate has no memory of earlier duals, which is what separates this
            // column from certifiedBest.
            TVDistanceCertificate current(n);
            const double* ref = reference->data() + (volume ? 0 : n * slice);
            double sum = 0.0;
            for (std::int64_t e = 0; e < n; ++e) sum += (y[e] - ref[e]) * (y[e] - ref[e]);
            trace->push_back({k, tvRelativeGap(sums), current.distance(sums), certifiedBest,
                              std::sqrt(sum / double(n))});
        } else if (met >= 0) {
            break;
        }
    }
    delete d2;
    delete d3;
    return met;
}

// The long run, kept in DIR between runs of the table (the slowest part of it).
Run cachedReference(const std::string& dir, const Input& in, const TVDenoiseSettings& s) {
    char name[256];
    // The key holds the file name, lambda to six significant digits and the coupling, but not the
    // iteration limit or tolerances. After changing those, or the images under the same names,
    // delete the ref_ files.
    std::snprintf(name, sizeof name, "%s/ref_%s_%g_%d.f64", dir.c_str(), in.file.c_str(), s.lambda,
                  static_cast<int>(s.coupling));
    Run r;
    r.y.resize(in.x.size());
    r.reports.resize(tvReportCount(in.slices, s.coupling));
    std::ifstream cached(name, std::ios::binary);
    const std::streamsize bytes = std::streamsize(r.y.size() * sizeof(double));
    const std::streamsize reportBytes = std::streamsize(r.reports.size() * sizeof(TVDenoiseReport));
    // A missing or short file fails one of the reads and leads to a new run, which replaces
    // whatever was partly read. The reports are raw bytes, so a file belongs to one layout of
    // TVDenoiseReport. A cached result keeps an infinite time, which the table does not print.
    if (cached.read(reinterpret_cast<char*>(r.y.data()), bytes) &&
        cached.read(reinterpret_cast<char*>(r.reports.data()), reportBytes))
        return r;
    r = run(in, s, 1);
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.y.data()), bytes);
    out.write(reinterpret_cast<const char*>(r.reports.data()), reportBytes);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tvmex_stop_table DIR THREADS FRACTION [TRACE.csv]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::int32_t threads = std::atoi(argv[2]);
    std::vector<double> fractions;
    // Splits at commas: 0.01,0.001 gives two rows per setting. A trailing comma adds a fraction of
    // 0, since atof of an empty item is 0.
    for (std::istringstream list(argv[3]); list.good();) {
        std::string item;
        std::getline(list, item, ',');
        fractions.push_back(std::atof(item.c_str()));
    }
    std::ifstream list(dir + "/list.txt");
    std::vector<Input> inputs;
    for (std::string line; std::getline(list, line);) {
        Input in;
        std::istringstream fields(line);
        // Fields are separated by white space, so a file name cannot contain any.
        fields >> in.file >> in.rows >> in.cols >> in.slices >> in.sigma >> in.kind;
        in.x.resize(std::size_t(in.rows) * in.cols * in.slices);
        std::ifstream data(dir + "/" + in.file, std::ios::binary);
        data.read(reinterpret_cast<char*>(in.x.data()), std::streamsize(in.x.size() * sizeof(double)));
        in.single.assign(in.x.begin(), in.x.end());
        inputs.push_back(std::move(in));
    }
    std::printf("image sigma lambda coupling | ref_it ref_cert | old_it old_s old_rms | new_it "
                "new_s new_rms new_cert first_met | ratio | single_it single_s single_rms single_cert | "
                "single/double\n");
    // Without a TRACE.csv argument the trace counts as already done.
    bool traced = argc < 5;
    for (const Input& in : inputs) {
        std::vector<TVCoupling> couplings{TVCoupling::slices};
        // Only images of kind mri are also solved as a volume.
        if (in.kind == "mri") couplings.push_back(TVCoupling::volume);
        for (const TVCoupling coupling : couplings) {
            for (const double share : {0.5, 1.0, 2.0, 4.0}) {
                TVDenoiseSettings base{};
                // For sigma 0.1 the four lambdas are 0.05, 0.1, 0.2 and 0.4.
                base.lambda = share * in.sigma;
                base.lowerBound = -INFINITY;
                base.boundary = TVBoundary::replicate;
                base.coupling = coupling;
                base.threads = threads;
                TVDenoiseSettings reference = base;
                reference.maxIterations = 8000;
                reference.tolerance = 0.0;
                // An absolute distance in the units of x, not a share of its range.
                reference.rmsTolerance = 1e-6;
                const Run ref = cachedReference(dir, in, reference);
                // The common divisor of all distances printed in a row.
                const double refRange = range(ref.y);
                TVDenoiseSettings today = base;
                today.maxIterations = tvDefaultIterations;
                today.tolerance = tvDefaultTolerance;
                for (const double fraction : fractions) {
                TVDenoiseSettings next = base;
                next.maxIterations = tvDefaultIterations;
                next.tolerance = 0.0;
                // Taken from the noisy x, while the printed distances are divided by the
                // reference's range. With fraction 0.001, a range of 1.6 for x and 0.8 for the
                // reference, the tolerance is 0.0016 and new_cert may read up to 2.0e-03.
                next.rmsTolerance = fraction * range(in.x);
                Run oldRun, newRun, singleRun;
                // Taking turns spreads a slow spell of the machine over all three variants instead
                // of charging it to one.
                for (int k = 0; k < 3; ++k) {  // interleaved, fastest of 3
                    Run o = run(in, today, 1);
                    Run n = run(in, next, 1);
                    Run f = runSingle(in, next);
                    // Carries the best time forward before the older Run is replaced: times of
                    // 0.30, 0.25 and 0.28 leave 0.30, 0.25 and 0.25. The solution kept is the last
                    // round's.
                    o.time = std::min(o.time, oldRun.time);
                    n.time = std::min(n.time, newRun.time);
                    f.time = std::min(f.time, singleRun.time);
                    oldRun = std::move(o);
                    newRun = std::move(n);
                    singleRun = std::move(f);
                }
                std::int32_t maxRefIt = 0, maxOldIt = 0, maxNewIt = 0;
                double refCert = 0.0, newCert = 0.0;
                // The largest value over the reports stands for the whole image, so the slowest
                // and least certain slice decides.
                for (const auto& r : ref.reports) { maxRefIt = std::max(maxRefIt, r.iterations); refCert = std::max(refCert, r.distance); }
                for (const auto& r : oldRun.reports) maxOldIt = std::max(maxOldIt, r.iterations);
                for (const auto& r : newRun.reports) { maxNewIt = std::max(maxNewIt, r.iterations); newCert = std::max(newCert, r.distance); }
                std::int32_t maxSingleIt = 0;
                double singleCert = 0.0;
                for (const auto& r : singleRun.reports) { maxSingleIt = std::max(maxSingleIt, r.iterations); singleCert = std::max(singleCert, r.distance); }
                // The schedule's lateness on the first entry.
                const std::int32_t first = firstMeeting(in, 0, coupling, next, next.rmsTolerance,
                                                        next.maxIterations, nullptr, nullptr);
                // The image name is the file name up to its first underscore, or all of it if
                // there is none.
                std::printf("%s %g %g %s %g | %d %.2e | %d %.4f %.2e | %d %.4f %.2e %.2e %d %d | %.3f | "
                            "%d %.4f %.2e %.2e | %.3f\n",
                            in.file.substr(0, in.file.find('_')).c_str(), in.sigma, base.lambda,
                            coupling == TVCoupling::volume ? "volume" : "slices", fraction, maxRefIt,
                            refCert / refRange, maxOldIt, oldRun.time,
                            rms(oldRun.y, ref.y) / refRange, maxNewIt, newRun.time,
                            rms(newRun.y, ref.y) / refRange, newCert / refRange, first,
                            newRun.reports[0].iterations, newRun.time / oldRun.time, maxSingleIt,
                            singleRun.time, rms(singleRun.y, ref.y) / refRange, singleCert / refRange,
                            singleRun.time / newRun.time);
                // Shows each row as soon as it is done, even when the output goes to a file or
                // pipe.
                std::fflush(stdout);
                }
                // firstMeeting reads only lambda, the bound and the boundary from its settings, so
                // base is enough.
                const TVDenoiseSettings& next = base;
                // The exact comparison works because 0.1 read from the list and the literal round
                // to the same double.
                if (!traced && share == 1.0 && in.sigma == 0.1) {
                    traced = true;
                    std::vector<TracePoint> trace;
                    const auto start = std::chrono::steady_clock::now();
                    TVDenoiseSettings once = base;
                    // Must match the divisor 100 in the header line of the CSV.
                    once.maxIterations = 100;
                    once.tolerance = 0.0;
                    once.threads = 1;
                    const Run timed = run(in, once, 3);
                    (void)start;
                    // Tolerance 0 has no effect on the length here: the trace keeps all 400
                    // iterations, and the returned iteration is not used.
                    firstMeeting(in, 0, coupling, next, 0.0, 400, &ref.y, &trace);
                    std::ofstream csv(argv[4]);
                    csv << "# " << in.file << " lambda " << base.lambda
                        << "; seconds per iteration (1 thread, fastest of 3 runs of 100) "
                        << timed.time / 100 << "; range of the reference " << refRange << "\n";
                    csv << "iteration,relative_gap,certified_rms,certified_rms_best_dual,true_rms\n";
                    for (const TracePoint& p : trace)
                        csv << p.iteration << ',' << p.gap << ',' << p.certified << ','
                            << p.certifiedBest << ',' << p.truth << '\n';
                }
            }
        }
    }
    return 0;
}
