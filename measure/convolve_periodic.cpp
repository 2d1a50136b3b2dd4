// convolvePeriodic, plain form: every line is first copied, extended periodically,
// into one scratch block for the whole call (pass 1); then each output element is
// one dot product of the reversed kernel with a contiguous window of its padded
// line (pass 2). This literal form is the reference that faster kernels must match
// bit for bit.
#include "convolve_periodic.h"

#include <new>

#include "heap_array.h"

namespace {

// Fills padded[0 .. n+L-2] with line[(p - h) mod n], the line extended periodically.
// `line` holds n >= 1 elements, `stride` elements apart.
void padLine(const double* line, std::int32_t n, std::int64_t stride, std::int32_t kernelLength,
             double* padded) {
    const std::int32_t h = kernelLength / 2;
    const std::int32_t tail = kernelLength - 1 - h;
    if (n >= h) {
        // The usual case: the last h elements, the line, then its first L-1-h elements
        // (tail <= h <= n, so every source element exists).
        // Positions in the padded line reach n + L - 2, beyond 32 bits for long lines.
        for (std::int32_t p = 0; p < h; ++p) padded[p] = line[(n - h + p) * stride];
        for (std::int32_t p = 0; p < n; ++p) padded[std::int64_t{h} + p] = line[p * stride];
        for (std::int32_t p = 0; p < tail; ++p)
            padded[std::int64_t{h} + n + p] = line[p * stride];
    } else {
        // A line shorter than h wraps more than once; the closed form still gives the
        // periodic extension, so every kernel length yields the periodic result.
        const std::int64_t paddedLength = std::int64_t{n} + kernelLength - 1;
        for (std::int64_t p = 0; p < paddedLength; ++p) {
            std::int64_t source = (p - h) % n;
            if (source < 0) source += n;
            padded[p] = line[source * stride];
        }
    }
}

}  // namespace

void convolvePeriodic(const double* input, std::int32_t rows, std::int32_t cols,
                      const double* kernel, std::int32_t kernelLength, std::int32_t orientation,
                      double* output) {
    // Orientation 0: the lines are the columns, neighbours adjacent in memory.
    // Any other value: the lines are the rows, neighbours `rows` elements apart.
    const bool alongColumns = orientation == 0;
    const std::int32_t lineCount = alongColumns ? cols : rows;
    const std::int32_t n = alongColumns ? rows : cols;
    const std::int64_t elementStride = alongColumns ? 1 : rows;
    const std::int64_t lineStride = alongColumns ? rows : 1;
    if (lineCount <= 0 || n <= 0) return;  // no element: nothing is read or written

    if (kernelLength <= 0) {
        for (std::int32_t t = 0; t < lineCount; ++t)
            for (std::int32_t k = 0; k < n; ++k)
                output[t * lineStride + k * elementStride] = +0.0;
        return;
    }

    const std::int64_t paddedLength = std::int64_t{n} + kernelLength - 1;
    HeapArray<double> padded(lineCount * paddedLength);
    if (!padded.obtained()) throw std::bad_alloc();  // before anything is written

    // Pass 1 reads all of `input` before pass 2 writes any of `output`, so the two
    // may be the same array.
    for (std::int32_t t = 0; t < lineCount; ++t)
        padLine(input + t * lineStride, n, elementStride, kernelLength,
                padded.get() + t * paddedLength);

    // One accumulator from +0.0, terms in ascending l (kernel walked from its last
    // tap to its first), each product and sum rounded on its own. Zero taps are
    // multiplied too: 0 x inf must give NaN.
    for (std::int32_t t = 0; t < lineCount; ++t) {
        const double* line = padded.get() + t * paddedLength;
        for (std::int32_t k = 0; k < n; ++k) {
            double accumulator = +0.0;
            for (std::int32_t l = 0; l < kernelLength; ++l)
                accumulator = accumulator + kernel[kernelLength - 1 - l] * line[std::int64_t{k} + l];
            output[t * lineStride + k * elementStride] = accumulator;
        }
    }
}
