// The shape table and seeded inputs of call_cases.h.
#include "call_cases.h"

#include "sum_variation.h"
#include "test_images.h"
#include "tv2d_on3d_denoiser.h"
#include "tv_denoise.h"

namespace reliability {

namespace {

// Builds the table of calls, every gateway on every shape, and for each case both the arguments to
// pass and the number of bytes the gateway is expected to ask for. The gateway is recognised by
// the address of its module getter, and that choice decides the argument list, the number of
// outputs and the memory formula. The denoiseTV settings come from one function used for arguments
// and memory alike, so the two cannot drift apart. Extents a shape does not have count as 1.
std::int32_t extent(const standin::Extents& extents, std::size_t d) {
    return d < extents.size() ? static_cast<std::int32_t>(extents[d]) : 1;
}

// Values in [-1, 2), with an exact zero and a repeated value among them so that
// some differences vanish.
std::vector<double> valuesWithTies(std::size_t count, std::uint32_t seed) {
    std::vector<double> values = seededValues(count, seed);
    // Arrays of one or two elements stay as seeded. In the 2x3x4 stack, elements 0 and 2 are
    // neighbours along the first row, since columns are stored one after another, so their
    // difference is exactly zero.
    if (count > 2) values[1] = 0.0, values[2] = values[0];
    return values;
}

bool isDenoiseTV(const CallCase& c) { return c.module == &gatewaytest::denoiseTVModule; }

TVDenoiseSettings denoiseTVSettings(const CallCase& c) {
    // Decided by the number of extents, not by their size, so 1x1x6 counts as a stack.
    const bool stack = c.extents.size() > 2;
    return {0.25, 4, stack ? 1e-3 : 0.0, 0.125, TVBoundary::replicate,
            stack ? TVCoupling::volume : TVCoupling::slices, 1};
}

}  // namespace

std::vector<CallCase> callCases() {
    const struct {
        const char* name;
        standin::Extents extents;
    } shapes[] = {
        {"Pixel", {1, 1}},        {"Column2", {2, 1}},     {"Row5", {1, 5}},
        {"Square3", {3, 3}},      {"Odd7x5", {7, 5}},      {"Stack2x3x4", {2, 3, 4}},
        {"Pixels1x1x6", {1, 1, 6}}, {"Wide9x17x2", {9, 17, 2}},
    };
    std::vector<CallCase> cases;
    // Three gateways on eight shapes give 24 cases. A new gateway also needs its branch in
    // gatewayName, inputsFor and bytesNeeded, where the last return serves whatever was not
    // matched before.
    for (const ModuleGetter module :
         {&gatewaytest::smoothenModule, &gatewaytest::roughnessModule, &gatewaytest::denoiseTVModule})
        for (const auto& shape : shapes)
            cases.push_back({std::string(gatewayName(module)) + "_" + shape.name, module, shape.extents,
                             module == &gatewaytest::denoiseTVModule ? 2 : 1});
    return cases;
}

gatewaytest::Inputs inputsFor(const CallCase& c, std::uint32_t seed) {
    std::size_t count = 1;
    for (const mwSize e : c.extents) count *= e;
    standin::ArrayPtr x = standin::makeDoubles(c.extents, valuesWithTies(count, seed));
    // x is moved from in whichever branch is taken, and each of them returns at once.
    if (c.module == &gatewaytest::roughnessModule) return gatewaytest::inputs(std::move(x));
    if (isDenoiseTV(c)) {
        const TVDenoiseSettings s = denoiseTVSettings(c);
        // Arguments are positional, so their order must follow the gateway's. The two enumerations
        // travel as the numbers 1 and 0.
        return gatewaytest::inputs(
            std::move(x), standin::makeScalar(s.lambda), standin::makeScalar(s.maxIterations),
            standin::makeScalar(s.tolerance), standin::makeScalar(s.lowerBound),
            standin::makeScalar(s.boundary == TVBoundary::replicate ? 1 : 0),
            standin::makeScalar(s.coupling == TVCoupling::volume ? 1 : 0));
    }
    // The smoothen call: weight, iterations and bound as literals equal to those in
    // denoiseTVSettings.
    return gatewaytest::inputs(std::move(x), standin::makeScalar(0.25), standin::makeScalar(4),
                               standin::makeScalar(0.125));
}

const char* gatewayName(ModuleGetter module) {
    if (module == &gatewaytest::denoiseTVModule) return "denoiseTV";
    return module == &gatewaytest::smoothenModule ? "smoothen" : "roughness";
}

std::uint64_t bytesNeeded(const CallCase& c) {
    const std::int32_t rows = extent(c.extents, 0);
    const std::int32_t cols = extent(c.extents, 1);
    // Depends on one slice only: 2x3x4 needs the same scratch as 2x3.
    if (c.module == &gatewaytest::roughnessModule) return sumVariationScratchBytes(rows, cols);
    if (isDenoiseTV(c)) {
        // The core's working memory and the gateway's room for the reports.
        const TVDenoiseSettings s = denoiseTVSettings(c);
        // A plain image has no third extent and is counted as one slice.
        const std::int32_t slices = extent(c.extents, 2);
        return tvDenoiseWorkingBytes(rows, cols, slices, s) +
               static_cast<std::uint64_t>(tvReportCount(slices, s.coupling)) * sizeof(TVDenoiseReport);
    }
    return TV2DOn3DDenoiser::workingMemoryBytes(rows, cols, extent(c.extents, 2));
}

std::string sizeText(const standin::Extents& extents) {
    std::string text;
    for (std::size_t d = 0; d < extents.size(); ++d)
        text += (d == 0 ? "" : "x") + std::to_string(extents[d]);
    return text;
}

}  // namespace reliability
