// The variation sum as one template over the lane type, built once per instruction
// set by variation_kernels.cpp (scalar, SSE2) and variation_kernels_avx2.cpp. Like the FGP body, it includes nothing and lives in an
// unnamed namespace, so each translation unit keeps its own copy compiled for its
// own instruction set.

namespace {

template <class V>
struct VariationLanes {
    using Reg = typename V::Reg;

    struct Taps {
        Reg k0, k1, k2;
    };

    static Taps taps(const double* diffKernel) {
        return {V::broadcast(diffKernel[0]), V::broadcast(diffKernel[1]),
                V::broadcast(diffKernel[2])};
    }

    // One periodic difference as the convolution forms it: the accumulator starts at
    // +0.0 and takes k2 * before, k1 * here, k0 * after, in this order.
    static Reg difference(Reg before, Reg here, Reg after, const Taps& k) {
        return V::add(V::add(V::add(V::zero(), V::mul(k.k2, before)), V::mul(k.k1, here)),
                      V::mul(k.k0, after));
    }

    // Gradient length of the lane group at `x` of one column; up/down are offsets
    // to the neighbouring rows, left/right the same rows of the neighbouring columns.
    static Reg length(const double* x, const double* up, const double* down, const double* left,
                      const double* right, const Taps& k) {
        const Reg here = V::load(x);
        const Reg a = difference(V::load(up), here, V::load(down), k);
        const Reg b = difference(V::load(left), here, V::load(right), k);
        return V::sqrt(V::add(V::mul(a, a), V::mul(b, b)));
    }
};

template <class V>
struct VariationPass {
    using Wide = VariationLanes<V>;
    using Narrow = VariationLanes<ScalarLanes>;
    static constexpr std::int32_t width = V::width;

    struct Column {
        const double* x;      // this column
        const double* left;   // column j - 1, periodically
        const double* right;  // column j + 1, periodically
    };

    // Length of row i, the rows wrapping around (row -1 is row M-1, row M is row 0).
    static double edgeLength(const Column& c, std::int32_t rows, std::int32_t i,
                             const typename Narrow::Taps& k) {
        const std::int32_t up = i == 0 ? rows - 1 : i - 1;
        const std::int32_t down = i == rows - 1 ? 0 : i + 1;
        return Narrow::length(c.x + i, c.x + up, c.x + down, c.left + i, c.right + i, k);
    }

    // Forms the lengths of column c into `lengths` and, interleaved with it, adds the
    // `pending` lengths of the previous column (pendingCount of them, possibly 0) to
    // s in order. Returns s.
    static double lengthsWhileAdding(const Column& c, std::int32_t rows, double* lengths,
                                     const double* pending, std::int32_t pendingCount, double s,
                                     const typename Wide::Taps& wide,
                                     const typename Narrow::Taps& narrow) {
        std::int32_t added = 0;
        lengths[0] = edgeLength(c, rows, 0, narrow);
        std::int32_t i = 1;
        // Rows 1 .. M-2 have both neighbours inside the column. The previous column
        // has M >= i + width - 1 lengths, so a group's worth is always there to add.
        const bool adding = pendingCount > 0;
        for (; i <= rows - 1 - width; i += width) {  // not i + width: rows may be 2^31 - 1
            // The column after `right` is the next one to come from memory; asking for
            // it a column ahead keeps the sum from waiting on its loads.
            __builtin_prefetch(c.right + i + rows);
            V::store(lengths + i, Wide::length(c.x + i, c.x + i - 1, c.x + i + 1, c.left + i,
                                               c.right + i, wide));
            if (adding) {
                for (std::int32_t l = 0; l < width; ++l) s = s + pending[added + l];
                added += width;
            }
        }
        for (; i < rows; ++i) lengths[i] = edgeLength(c, rows, i, narrow);
        for (; added < pendingCount; ++added) s = s + pending[added];
        return s;
    }

    static double sum(const double* data, std::int32_t rows, std::int32_t cols,
                      std::int32_t slices, const double* diffKernel, double* columnScratch) {
        const auto wide = Wide::taps(diffKernel);
        const auto narrow = Narrow::taps(diffKernel);
        const std::int64_t sliceSize = std::int64_t{rows} * cols;
        double* lengths = columnScratch;
        double* pending = columnScratch + rows;
        std::int32_t pendingCount = 0;
        double s = +0.0;  // one accumulator for the whole stack, in element order
        for (std::int32_t k = 0; k < slices; ++k) {
            const double* slice = data + sliceSize * k;
            for (std::int32_t j = 0; j < cols; ++j) {
                const Column c{slice + std::int64_t{rows} * j,
                               slice + std::int64_t{rows} * (j == 0 ? cols - 1 : j - 1),
                               slice + std::int64_t{rows} * (j == cols - 1 ? 0 : j + 1)};
                s = lengthsWhileAdding(c, rows, lengths, pending, pendingCount, s, wide, narrow);
                double* const formed = lengths;
                lengths = pending;
                pending = formed;
                pendingCount = rows;
            }
        }
        for (std::int32_t added = 0; added < pendingCount; ++added) s = s + pending[added];
        return s;
    }

    static constexpr VariationKernelBuild build{&sum};
};

}  // namespace
