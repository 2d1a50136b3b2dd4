// The working memory denoiseTV states for a shape (the out-of-memory error's
// figure), in MB, for bench/memory_peaks.sh; with `single`, that of a single x
// computed in single (tvDenoiseSingleWorkingBytes):
//   tvmex_memory_figure ROWS COLS SLICES slices|volume THREADS [single]
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tv_denoise.h"

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "single") == 0)) {
        std::fprintf(stderr, "usage: %s ROWS COLS SLICES slices|volume THREADS [single]\n", argv[0]);
        return 2;
    }
    const TVCoupling coupling = std::strcmp(argv[4], "volume") == 0 ? TVCoupling::volume : TVCoupling::slices;
    const TVDenoiseSettings settings{0.1, 20, 0.0, -HUGE_VAL, TVBoundary::replicate, coupling,
                                     std::atoi(argv[5])};
    const std::int32_t rows = std::atoi(argv[1]), cols = std::atoi(argv[2]), slices = std::atoi(argv[3]);
    const double bytes = double(argc == 7 ? tvDenoiseSingleWorkingBytes(rows, cols, slices, settings)
                                          : tvDenoiseWorkingBytes(rows, cols, slices, settings));
    std::printf("%.3f\n", bytes / 1e6);
    return 0;
}
