// benchImage and benchSizes: the inputs shared by all benchmarks; setPerPixel.
#include "bench_images.h"

#include <cstdio>
#include <cstdlib>
#include <random>

// Supplies the benchmarks with their input images, common sizes, size names and per-pixel counter.
// Failures are not thrown: they come back as a non-empty error text beside the data, which a
// caller checks before using the pixels. Single images are generated or read anew on each call,
// while photo sets stay in static storage and are returned by reference.
BenchImage benchImage(const std::string& kind, std::int32_t rows, std::int32_t cols,
                      std::int32_t slices) {
    const std::size_t count = static_cast<std::size_t>(rows) * cols * slices;
    BenchImage image;
    if (kind == "random") {
        std::mt19937_64 generator(12345);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        image.data.resize(count);
        for (double& value : image.data) value = unit(generator);
        return image;
    }
    const char* dir = std::getenv("TVMEX_BENCH_IMAGES");
    if (dir == nullptr) {
        image.error = "set TVMEX_BENCH_IMAGES to the folder bench/make_images.py wrote";
        return image;
    }
    const std::string path = std::string(dir) + "/natural_" + std::to_string(rows) + "x" +
                             std::to_string(cols) + "x" + std::to_string(slices) + ".f64";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        image.error = "cannot open " + path;
        return image;
    }
    image.data.resize(count);
    const std::size_t read = std::fread(image.data.data(), sizeof(double), count, file);
    std::fclose(file);
    if (read != count) {
        // Clearing keeps the rule that an image with an error carries no data; a longer file
        // passes, since only the first count doubles are read.
        image.data.clear();
        image.error = "short file " + path;
    }
    return image;
}

const std::vector<BenchSize>& benchSizes() {
    static const std::vector<BenchSize> sizes = {
        {64, 64, 1}, {256, 256, 1}, {512, 512, 1}, {1024, 1024, 1}, {2048, 2048, 1}, {256, 256, 64}};
    return sizes;
}

std::string sizeName(const BenchSize& size) {
    std::string name = std::to_string(size.rows) + "x" + std::to_string(size.cols);
    if (size.slices != 1) name += "x" + std::to_string(size.slices);
    return name;
}

void setPerPixel(benchmark::State& state, const BenchSize& size, std::int32_t iterations,
                 const char* counter) {
    const double work = double(size.rows) * size.cols * size.slices * iterations;
    // The rate multiplies work by the loop's passes and divides by the time; inverting gives
    // seconds per unit. For 64 x 64 x 1 and 40 iterations work is 163840, so a pass of 163.84 us
    // reads as 1 ns.
    state.counters[counter] = benchmark::Counter(
        work, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

namespace {

const char* const photoNames[] = {"camera", "astronaut", "coffee", "chelsea",
                                  "coins",  "moon",      "brick",  "grass"};

}  // namespace

const BenchPhotos& benchPhotos(std::int32_t size) {
    static BenchPhotos loaded[2];
    // Slot 0 holds size 512 and slot 1 whichever other size is asked for first, so one run can use
    // only one size besides 512.
    BenchPhotos& photos = loaded[size == 512 ? 0 : 1];
    // A stored error also ends the call here, so a failed load is not tried again.
    if (!photos.images.empty() || !photos.error.empty()) return photos;
    const char* dir = std::getenv("TVMEX_BENCH_IMAGES");
    if (dir == nullptr) {
        photos.error = "set TVMEX_BENCH_IMAGES to the folder bench/make_monitor_images.py wrote";
        return photos;
    }
    const std::size_t count = static_cast<std::size_t>(size) * size;
    for (const char* name : photoNames) {
        const std::string path = std::string(dir) + "/photo_" + name + "_" + std::to_string(size) +
                                 "x" + std::to_string(size) + ".f64";
        std::vector<double> image(count);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const std::size_t read = file != nullptr ? std::fread(image.data(), sizeof(double), count, file) : 0;
        if (file != nullptr) std::fclose(file);
        if (read != count) {
            // Photos read before the failing one stay in images, so error, not an empty images, is
            // the sign of failure.
            photos.error = "cannot read " + path;
            return photos;
        }
        photos.images.push_back(std::move(image));
    }
    return photos;
}
