// Expected outcomes of fuzzed calls (see call_expectation.h).
#include "call_expectation.h"

#include <cmath>

#include "constraint_projection.h"
#include "sum_variation.h"
#include "tv2d_denoiser.h"

namespace fuzzing {

namespace {

constexpr std::uint64_t kLimit = 2147483647;  // 2^31 - 1

bool isFullRealDouble(const mxArray& array) {
    return standin::classOf(array) == mxDOUBLE_CLASS && !standin::isComplex(array) &&
           !standin::isSparse(array);
}

Expectation failure(const char* gateway, const char* condition) {
    Expectation expectation;
    expectation.fails = true;
    expectation.identifier = std::string(gateway) + ":" + condition;
    return expectation;
}

const double* dataOf(const mxArray& array) { return static_cast<const double*>(standin::realData(array)); }

// The stack extents M, N, P of a 2-D or 3-D array, and whether it has an element.
struct Stack {
    std::uint64_t rows, cols, slices;
    bool empty() const { return rows == 0 || cols == 0 || slices == 0; }
};

Stack stackOf(const mxArray& x) {
    const standin::Extents& e = standin::extentsOf(x);
    return Stack{e[0], e[1], e.size() == 3 ? e[2] : 1};
}

Expectation dimensionError() {
    Expectation expectation;
    expectation.fails = true;
    expectation.message = "First input x must be either 2D or 3D.";
    return expectation;
}

Expectation roughnessExpectation(const std::vector<const mxArray*>& inputs) {
    if (inputs.empty()) return failure("roughness", "notEnoughInputs");
    const mxArray& x = *inputs[0];
    if (!isFullRealDouble(x)) return failure("roughness", "xNotRealDouble");
    if (standin::extentsOf(x).size() > 3) return dimensionError();
    const Stack stack = stackOf(x);
    Expectation expectation;
    expectation.extents = {1, 1};
    if (stack.empty()) {
        expectation.values = {+0.0};
        return expectation;
    }
    if (stack.rows > kLimit || stack.cols > kLimit || stack.slices > kLimit ||
        stack.rows * stack.cols > kLimit)
        return failure("roughness", "tooLarge");
    expectation.inputsRead = {0};
    if (dataOf(x) != nullptr)
        expectation.values = {sumVariationReference(dataOf(x), static_cast<std::int32_t>(stack.rows),
                                                    static_cast<std::int32_t>(stack.cols),
                                                    static_cast<std::int32_t>(stack.slices))};
    return expectation;
}

// lambda, iterations, lowerBound: a full real double with at least one element.
std::optional<Expectation> valueError(const mxArray& value, const char* name) {
    if (!isFullRealDouble(value)) return failure("smoothen", (std::string(name) + "NotRealDouble").c_str());
    if (standin::elementCount(value) == 0) return failure("smoothen", (std::string(name) + "Empty").c_str());
    return std::nullopt;
}

Expectation smoothenExpectation(const std::vector<const mxArray*>& inputs) {
    const int count = static_cast<int>(inputs.size());
    if (count < 3) return failure("smoothen", "notEnoughInputs");
    if (!isFullRealDouble(*inputs[0])) return failure("smoothen", "xNotRealDouble");
    const char* names[] = {"lambda", "iterations", "lowerBound"};
    for (int k = 1; k < 4 && k < count; ++k)
        if (auto error = valueError(*inputs[k], names[k - 1])) return *error;

    Expectation expectation;
    expectation.inputsRead = {1, 2};
    if (count >= 4) expectation.inputsRead.push_back(3);
    const mxArray& x = *inputs[0];
    if (standin::extentsOf(x).size() > 3) {
        Expectation error = dimensionError();
        error.inputsRead = expectation.inputsRead;
        return error;
    }
    const Stack stack = stackOf(x);
    expectation.extents = standin::extentsOf(x);
    if (stack.empty()) return expectation;
    if (stack.rows > kLimit || stack.cols > kLimit || stack.slices > kLimit ||
        stack.rows * stack.cols > kLimit || stack.rows * stack.cols * stack.slices > kLimit) {
        Expectation error = failure("smoothen", "tooLarge");
        error.inputsRead = expectation.inputsRead;
        return error;
    }
    expectation.inputsRead.push_back(0);
    for (int k = 1; k < 4 && k < count; ++k)
        if (dataOf(*inputs[k]) == nullptr) return expectation;  // rebuilt with data first
    if (dataOf(x) == nullptr) return expectation;

    const double lambda = dataOf(*inputs[1])[0];
    const std::int32_t iterations = expectedIterations(dataOf(*inputs[2])[0]);
    const double lowerBound = count >= 4 ? dataOf(*inputs[3])[0] : 0.0;
    const auto rows = static_cast<std::int32_t>(stack.rows);
    const auto cols = static_cast<std::int32_t>(stack.cols);
    const ThresholdConstraintProjectionFunc projection(lowerBound);
    const std::int64_t sliceSize = std::int64_t{rows} * cols;
    expectation.values.resize(static_cast<std::size_t>(sliceSize * static_cast<std::int64_t>(stack.slices)));
    for (std::uint64_t k = 0; k < stack.slices; ++k) {
        TV2DDenoiser slice(rows, cols, &projection);
        slice.denoiseReference(dataOf(x) + k * sliceSize, lambda, iterations,
                               expectation.values.data() + k * sliceSize);
    }
    return expectation;
}

}  // namespace

std::int32_t expectedIterations(double value) {
    if (std::isnan(value)) return INT32_MIN;
    const double whole = std::trunc(value);
    if (whole < -2147483648.0 || whole > 2147483647.0) return INT32_MIN;
    return static_cast<std::int32_t>(whole);
}

Expectation expectationOf(Gateway gateway, const std::vector<const mxArray*>& inputs) {
    return gateway == Gateway::roughness ? roughnessExpectation(inputs) : smoothenExpectation(inputs);
}

}  // namespace fuzzing
