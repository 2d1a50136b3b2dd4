// What a lambda per element and the grid's spacing cost beside the scalar lambda on a
// unit grid, side by side in one run, on the natural images of
// bench/make_weighting_images.py ($TVMEX_BENCH_IMAGES/weighting_*.f64):
//   weighting/kernel/<image>/<variant>: ns per pixel and iteration of the slice
//     (photos) or volume (MRI) denoiser's fused pass, steady state (the state is
//     built and warmed before the timed loop: set-up excluded);
//   weighting/call/<image>/<variant>/threads:<n>: whole calls of denoiseTV's
//     extension through the stand-in host, a fresh input each time (everything the
//     call does is timed: its working memory, the iterations, the gap), 100
//     iterations, tolerance 0 and rmsTolerance 0 (the extension's rows in order,
//     precision native, the spacing last), on one thread and on all processors (n = 0).
// Variants: scalar (lambda 0.1), uniform (the weighted pass with every weight 0.1:
// the same iterates as scalar, so the policy's own cost per iteration; kernel only,
// as a call takes weights of one value as the scalar), weights (lambda 0.1 times
// seeded values in
// [0.5, 1.5)), masked (those weights, 0 on a block of a sixteenth of the image, where
// every element takes the full projection: kernel only), spacing ([1 1.5], a
// volume [1 1 2]), both (weights and spacing).
// Coupled channels ('channels'), on six colour photos (<name>_colour, M x N x 3), the
// same variants with one lambda per pixel (shared by the three channels) and the
// spacing [1 1.5]:
//   weighting/colour-kernel/<image>/<variant>: ns per value (pixel and channel) and
//     iteration of TVChannelDenoiser's fused pass, steady state (set-up excluded);
//   weighting/colour-call/<image>/<variant>/threads:<n>: whole calls as above with
//     coupling 2 (channels), on one thread and on four.
// bench/report_weighting.py turns the JSON into the ratios against scalar.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "constraint_projection.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_channel_denoiser.h"
#include "whole_calls.h"

namespace {

constexpr std::int32_t warmUpIterations = 20;
constexpr std::int32_t timedIterations = 40;
constexpr std::int32_t callIterations = 100;

struct WeightingImage {
    const char* name;
    std::int32_t rows, cols, slices;
};

const WeightingImage images[] = {
    {"camera", 512, 512, 1},     {"astronaut", 512, 512, 1}, {"coins", 512, 512, 1},
    {"moon", 512, 512, 1},       {"brick", 512, 512, 1},     {"grass", 512, 512, 1},
    {"gravel", 512, 512, 1},     {"chelsea", 512, 512, 1},   {"coffee", 512, 512, 1},
    {"hubble_deep_field", 512, 512, 1},
    {"ch2", 128, 128, 64},       {"inia19-t1-brain", 128, 128, 64}, {"natbrainlab", 128, 128, 64},
};

enum class Variant { scalar, uniform, weights, masked, spacing, both };
const Variant variants[] = {Variant::scalar, Variant::uniform, Variant::weights, Variant::masked,
                            Variant::spacing, Variant::both};

const char* variantName(Variant v) {
    switch (v) {
        case Variant::scalar: return "scalar";
        case Variant::uniform: return "uniform";
        case Variant::weights: return "weights";
        case Variant::masked: return "masked";
        case Variant::spacing: return "spacing";
        case Variant::both: return "both";
    }
    return "";
}

// Colour photos: M x N x 3, channels coupled (slices here count the channels).
const WeightingImage colourImages[] = {
    {"astronaut_colour", 512, 512, 3}, {"chelsea_colour", 300, 451, 3},
    {"coffee_colour", 400, 600, 3},    {"rocket_colour", 427, 640, 3},
    {"immunohistochemistry_colour", 512, 512, 3}, {"hubble_deep_field_colour", 872, 1000, 3},
};

bool volumeOf(const WeightingImage& image) { return image.slices > 1; }

// The pixels of a colour image, whose weights it takes (one per pixel).
WeightingImage pixelsOf(const WeightingImage& image) { return {image.name, image.rows, image.cols, 1}; }

std::int64_t countOf(const WeightingImage& image) {
    return std::int64_t{image.rows} * image.cols * image.slices;
}

// The image, read once per benchmark (outside the timing); empty when missing.
std::vector<double> load(const WeightingImage& image) {
    const char* dir = std::getenv("TVMEX_BENCH_IMAGES");
    if (dir == nullptr) return {};
    const std::string path = std::string(dir) + "/weighting_" + image.name + "_" +
                             std::to_string(image.rows) + "x" + std::to_string(image.cols) + "x" +
                             std::to_string(image.slices) + ".f64";
    std::vector<double> values(static_cast<std::size_t>(countOf(image)));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    const std::size_t read = std::fread(values.data(), sizeof(double), values.size(), file);
    std::fclose(file);
    return read == values.size() ? values : std::vector<double>{};
}

std::vector<double> weightsFor(const WeightingImage& image, Variant variant) {
    std::mt19937 generator(2323u);
    std::uniform_real_distribution<double> factor(0.5, 1.5);
    std::vector<double> w(static_cast<std::size_t>(countOf(image)));
    for (double& value : w) value = variant == Variant::uniform ? benchLambda : benchLambda * factor(generator);
    if (variant == Variant::masked) {
        for (std::int32_t k = 0; k < image.slices; ++k)
            for (std::int32_t j = image.cols / 4; j < image.cols / 2; ++j)
                for (std::int32_t i = image.rows / 4; i < image.rows / 2; ++i)
                    w[i + std::int64_t{image.rows} * (j + std::int64_t{image.cols} * k)] = 0.0;
    }
    return w;
}

bool weighted(Variant v) {
    return v == Variant::uniform || v == Variant::weights || v == Variant::masked || v == Variant::both;
}
bool spaced(Variant v) { return v == Variant::spacing || v == Variant::both; }

TVSpacing spacingFor(const WeightingImage& image, Variant v) {
    if (!spaced(v)) return {};
    return volumeOf(image) ? TVSpacing{1.0, 1.0, 2.0} : TVSpacing{1.0, 1.5, 1.0};
}

void kernel(benchmark::State& state, WeightingImage image, Variant variant) {
    const std::vector<double> x = load(image);
    if (x.empty()) {
        state.SkipWithError("no image: run bench/make_weighting_images.py into $TVMEX_BENCH_IMAGES");
        return;
    }
    const std::vector<double> weights = weightsFor(image, variant);
    const double* w = weighted(variant) ? weights.data() : nullptr;
    std::vector<double> target(x.size());
    if (volumeOf(image)) {
        TV3DDenoiser denoiser(image.rows, image.cols, image.slices, -INFINITY, TVBoundary::replicate);
        denoiser.weighWith(w, spacingFor(image, variant));
        denoiser.denoise(x.data(), benchLambda, warmUpIterations, target.data());
        for (auto _ : state) {
            denoiser.iterate(x.data(), benchLambda, timedIterations, target.data());
            benchmark::ClobberMemory();
        }
    } else {
        const ThresholdConstraintProjectionFunc projection(-INFINITY);
        TV2DDenoiser denoiser(image.rows, image.cols, &projection, TVBoundary::replicate);
        denoiser.weighWith(w, spacingFor(image, variant));
        denoiser.denoise(x.data(), benchLambda, warmUpIterations, target.data());
        for (auto _ : state) {
            denoiser.iterate(x.data(), benchLambda, timedIterations, target.data());
            benchmark::ClobberMemory();
        }
    }
    setPerPixel(state, {image.rows, image.cols, image.slices}, timedIterations);
}

void colourKernel(benchmark::State& state, WeightingImage image, Variant variant) {
    const std::vector<double> x = load(image);
    if (x.empty()) {
        state.SkipWithError("no image: run bench/make_weighting_images.py into $TVMEX_BENCH_IMAGES");
        return;
    }
    const std::vector<double> weights = weightsFor(pixelsOf(image), variant);
    std::vector<double> target(x.size());
    TVChannelDenoiser denoiser(image.rows, image.cols, image.slices, -INFINITY, TVBoundary::replicate, 1,
                               spacingFor(pixelsOf(image), variant));
    const TVChannelImage where{x.data(), target.data(), std::int64_t{image.rows} * image.cols,
                               weighted(variant) ? weights.data() : nullptr};
    denoiser.denoise(where, benchLambda, warmUpIterations);
    for (auto _ : state) {
        denoiser.iterate(where, benchLambda, timedIterations);
        benchmark::ClobberMemory();
    }
    setPerPixel(state, {image.rows, image.cols, image.slices}, timedIterations);
}

// colour: x is M x N x 3 with coupling 2 (channels) and weights per pixel.
void call(benchmark::State& state, WeightingImage image, Variant variant, double threads,
          bool colour) {
    const std::vector<double> x = load(image);
    if (x.empty()) {
        state.SkipWithError("no image: run bench/make_weighting_images.py into $TVMEX_BENCH_IMAGES");
        return;
    }
    const standin::Extents extents = benchExtents({image.rows, image.cols, image.slices});
    const WeightingImage weighed = colour ? pixelsOf(image) : image;
    const std::vector<double> weights = weightsFor(weighed, variant);
    std::vector<standin::ArrayPtr> parameters;
    parameters.push_back(weighted(variant)
                             ? standin::makeDoubles(benchExtents({weighed.rows, weighed.cols, weighed.slices}), weights)
                             : standin::makeScalar(benchLambda));
    for (const double value : {double(callIterations), 0.0, -std::numeric_limits<double>::infinity(), 1.0,
                               colour ? 2.0 : volumeOf(image) ? 1.0 : 0.0,
                               threads, 0.0, 0.0, 0.0})
        parameters.push_back(standin::makeScalar(value));
    if (spaced(variant)) {
        const TVSpacing h = spacingFor(weighed, variant);
        parameters.push_back(standin::makeDoubles({1, 3}, {h.rows, h.cols, h.slices}));
    }
    const standin::MexModule& module = benchModules().denoiseTV;
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr input = standin::makeDoubles(extents, x);
        std::vector<const mxArray*> inputs{input.get()};
        for (const standin::ArrayPtr& parameter : parameters) inputs.push_back(parameter.get());
        state.ResumeTiming();
        standin::CallResult result = module.call(1, inputs);
        state.PauseTiming();
        if (result.failed) {
            state.SkipWithError(result.errorMessage.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.outputs.data());
        result = standin::CallResult();
        input.reset();
        state.ResumeTiming();
    }
    setPerPixel(state, {image.rows, image.cols, image.slices}, callIterations);
}

const bool registered = [] {
    for (const WeightingImage& image : images) {
        for (const Variant variant : variants) {
            const std::string tail = std::string(image.name) + "/" + variantName(variant);
            benchmark::RegisterBenchmark(("weighting/kernel/" + tail).c_str(), kernel, image, variant)
                ->Unit(benchmark::kMillisecond);
            if (variant == Variant::masked || variant == Variant::uniform) continue;
            for (const double threads : {1.0, 0.0})
                benchmark::RegisterBenchmark(
                    ("weighting/call/" + tail + "/threads:" + std::to_string(int(threads))).c_str(),
                    call, image, variant, threads, false)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        }
    }
    for (const WeightingImage& image : colourImages) {
        for (const Variant variant : variants) {
            const std::string tail = std::string(image.name) + "/" + variantName(variant);
            benchmark::RegisterBenchmark(("weighting/colour-kernel/" + tail).c_str(), colourKernel, image,
                                         variant)
                ->Unit(benchmark::kMillisecond);
            if (variant == Variant::masked || variant == Variant::uniform) continue;
            // Four threads rather than all processors: a team as large as a shared
            // machine measures its other load.
            for (const double threads : {1.0, 4.0})
                benchmark::RegisterBenchmark(
                    ("weighting/colour-call/" + tail + "/threads:" + std::to_string(int(threads))).c_str(),
                    call, image, variant, threads, true)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
