// Writes the inputs of the cross-platform bit-identity cases as array files
// (standin_host/array_file.h), one folder per case, each file named in<k>.tvmx, plus a
// list "cases.txt" of "<folder> <deliverable> <outputs>" lines (the deliverable's
// path below the platform's folder, and how many outputs the call requests). The same files are run by
// the Linux and the Windows build; their outputs must agree bit for bit.
//
// The random cases hold tens of thousands of square roots: mingw's library sqrt
// is off by one ulp in about 1 of 4400 of them, so a root that is not the
// correctly rounded instruction changes the output. The special cases carry NaN,
// both infinities, -0.0, huge and subnormal values through both deliverables.
//
//   write_identity_cases <output-folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "array_file.h"
#include "standin_api.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// xorshift64*: the same sequence on every platform, unlike <random>'s distributions.
class Xorshift {
public:
    explicit Xorshift(std::uint64_t seed) : state_(seed) {}
    double uniform() {  // [0, 1) on a 2^-53 grid
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_;
};

std::vector<double> randomValues(std::size_t count, std::uint64_t seed, double low, double high) {
    Xorshift random(seed);
    std::vector<double> values(count);
    for (double& value : values) value = low + (high - low) * random.uniform();
    return values;
}

// Random values with specials dropped in at fixed places.
std::vector<double> withSpecials(std::vector<double> values) {
    const double specials[] = {kNaN, kInf, -kInf, -0.0, 0.0, 1e300, -1e300, 0x1p-1074, 5e-324};
    std::size_t at = 3;
    for (double special : specials) {
        values[at % values.size()] = special;
        at += values.size() / 7 + 5;
    }
    return values;
}

struct Case {
    const char* folder;
    const char* deliverable;
    std::vector<standin::ArrayPtr> inputs;
    int outputs;
};

std::size_t countOf(const standin::Extents& extents) {
    std::size_t count = 1;
    for (mwSize extent : extents) count *= static_cast<std::size_t>(extent);
    return count;
}

standin::ArrayPtr randomArray(const standin::Extents& extents, std::uint64_t seed, double low,
                              double high) {
    return standin::makeDoubles(extents, randomValues(countOf(extents), seed, low, high));
}

standin::ArrayPtr specialArray(const standin::Extents& extents, std::uint64_t seed) {
    return standin::makeDoubles(extents, withSpecials(randomValues(countOf(extents), seed, -2.0, 2.0)));
}

// The same values rounded to single, in a single array.
standin::ArrayPtr asSingle(const standin::ArrayPtr& doubles) {
    const std::vector<double> values = standin::doublesOf(*doubles);
    standin::ArrayPtr array = standin::makeArray(mxSINGLE_CLASS, standin::extentsOf(*doubles));
    auto* data = static_cast<float*>(standin::realData(*array));
    for (std::size_t k = 0; k < values.size(); ++k) data[k] = static_cast<float>(values[k]);
    return array;
}

template <typename... Arrays>
std::vector<standin::ArrayPtr> arrays(Arrays... inputs) {
    std::vector<standin::ArrayPtr> list;
    (list.push_back(std::move(inputs)), ...);
    return list;
}

using standin::makeScalar;

std::vector<Case> identityCases() {
    std::vector<Case> cases;
    auto add = [&cases](const char* folder, const char* deliverable, std::vector<standin::ArrayPtr> inputs,
                        int outputs = 1) {
        cases.push_back({folder, deliverable, std::move(inputs), outputs});
    };
    // denoiseTV's extension: y and its report (iterations, gap, objective) over
    // both boundaries, both couplings, the stopping rule and special values.
    const auto denoiseTV = [&add](const char* folder, standin::ArrayPtr x, double lambda, double iterations,
                                  double tolerance, double lowerBound, double boundary, double coupling) {
        add(folder, "private/denoiseTVNative",
            arrays(std::move(x), makeScalar(lambda), makeScalar(iterations), makeScalar(tolerance),
                   makeScalar(lowerBound), makeScalar(boundary), makeScalar(coupling)),
            2);
    };
    denoiseTV("denoisetv_replicate_2d", randomArray({61, 47}, 12, 0.0, 1.0), 0.08, 40, 0, -kInf, 1, 0);
    denoiseTV("denoisetv_zero_slices_bound", randomArray({23, 31, 3}, 13, -1.0, 3.0), 0.5, 25, 0, 0.25, 0, 0);
    denoiseTV("denoisetv_volume_replicate", randomArray({19, 21, 5}, 14, 0.0, 1.0), 0.2, 30, 0, -kInf, 1, 1);
    denoiseTV("denoisetv_volume_zero_bound", randomArray({17, 13, 3}, 15, 0.0, 1.0), 0.3, 20, 0, 0.25, 0, 1);
    denoiseTV("denoisetv_tolerance_slices", randomArray({40, 33, 3}, 16, 0.0, 1.0), 0.1, 400, 1e-3, -kInf, 1, 0);
    denoiseTV("denoisetv_tolerance_volume", randomArray({12, 14, 4}, 17, 0.0, 1.0), 0.1, 400, 1e-3, -kInf, 1, 1);
    denoiseTV("denoisetv_specials", specialArray({17, 13, 2}, 18), 0.2, 12, 1e-4, -kInf, 1, 0);
    denoiseTV("denoisetv_single_row", randomArray({1, 999}, 19, 0.0, 1.0), 0.05, 60, 0, -kInf, 1, 0);
    // A single x: computed in single (its own bits, float's roots), slices and volume.
    denoiseTV("denoisetv_float_replicate_2d", asSingle(randomArray({61, 47}, 20, 0.0, 1.0)), 0.08, 40, 0, -kInf, 1, 0);
    denoiseTV("denoisetv_float_slices_bound_tolerance", asSingle(randomArray({40, 33, 3}, 21, -1.0, 3.0)), 0.1, 400,
              1e-3, 0.25, 0, 0);
    denoiseTV("denoisetv_float_specials", asSingle(specialArray({17, 13, 2}, 22)), 0.2, 12, 1e-4, -kInf, 1, 0);
    denoiseTV("denoisetv_float_bands", asSingle(randomArray({128, 200}, 23, 0.0, 1.0)), 0.1, 30, 0, -kInf, 1, 0);
    denoiseTV("denoisetv_float_volume", asSingle(randomArray({19, 21, 5}, 24, 0.0, 1.0)), 0.2, 30, 0, -kInf, 1, 1);
    denoiseTV("denoisetv_float_volume_bound_tolerance", asSingle(randomArray({12, 14, 4}, 25, 0.0, 1.0)), 0.1, 400,
              1e-3, 0.25, 0, 1);
    // smoothen: about 40k roots per iteration block, 2-D and 3-D, with and without bound.
    add("smoothen_random_2d", "smoothen",
        arrays(randomArray({61, 47}, 1, 0.0, 1.0), makeScalar(0.08), makeScalar(40)));
    add("smoothen_random_3d_bound", "smoothen",
        arrays(randomArray({23, 31, 4}, 2, -1.0, 3.0), makeScalar(0.5), makeScalar(25), makeScalar(0.25)));
    add("smoothen_thin_columns", "smoothen",
        arrays(randomArray({3, 401, 3}, 8, 0.0, 1.0), makeScalar(0.3), makeScalar(30)));
    add("smoothen_single_row", "smoothen",
        arrays(randomArray({1, 999}, 9, 0.0, 1.0), makeScalar(0.05), makeScalar(60)));
    add("smoothen_specials_no_bound", "smoothen",
        arrays(specialArray({17, 13, 2}, 3), makeScalar(0.2), makeScalar(12), makeScalar(-kInf)));
    add("smoothen_negative_zero_bound", "smoothen",
        arrays(standin::makeDoubles({2, 3}, {-0.0, 0.0, -0.0, -1.0, 0.0, -0.0}), makeScalar(1.0),
               makeScalar(3), makeScalar(0.0)));
    add("smoothen_lambda_zero", "smoothen",
        arrays(randomArray({5, 4}, 4, 0.0, 1.0), makeScalar(0.0), makeScalar(1)));
    // roughness: one root per pixel, summed in order over all slices.
    add("roughness_random_2d", "roughness", arrays(randomArray({257, 199}, 5, -1.0, 1.0)));
    add("roughness_random_3d", "roughness", arrays(randomArray({64, 48, 9}, 6, 0.0, 1e3)));
    add("roughness_thin_columns", "roughness", arrays(randomArray({3, 2001, 5}, 10, -1.0, 1.0)));
    add("roughness_single_row", "roughness", arrays(randomArray({1, 30001}, 11, -1.0, 1.0)));
    add("roughness_specials", "roughness", arrays(specialArray({11, 9, 3}, 7)));
    add("roughness_huge_differences", "roughness",
        arrays(standin::makeDoubles({2, 2}, {1e200, -1e200, 3.0, 0x1p-1074})));
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_identity_cases <output-folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        std::filesystem::create_directories(root);
        std::ofstream list(root / "cases.txt");
        for (const Case& identityCase : identityCases()) {
            const std::filesystem::path folder = root / identityCase.folder;
            std::filesystem::create_directories(folder);
            for (std::size_t k = 0; k < identityCase.inputs.size(); ++k)
                standin::writeArrayFile((folder / ("in" + std::to_string(k + 1) + ".tvmx")).string(),
                                        *identityCase.inputs[k]);
            list << identityCase.folder << ' ' << identityCase.deliverable << ' ' << identityCase.outputs
                 << '\n';
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_identity_cases: %s\n", error.what());
        return 1;
    }
    return 0;
}
