// The working memory denoiseTV states for a shape (the out-of-memory error's
// figure), in MB, for bench/memory_peaks.sh:
//   tvmex_memory_figure ROWS COLS SLICES slices|volume THREADS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tv_denoise.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ROWS COLS SLICES slices|volume THREADS\n", argv[0]);
        return 2;
    }
    const TVCoupling coupling = std::strcmp(argv[4], "volume") == 0 ? TVCoupling::volume : TVCoupling::slices;
    const TVDenoiseSettings settings{0.1, 20, 0.0, -HUGE_VAL, TVBoundary::replicate, coupling,
                                     std::atoi(argv[5])};
    const double bytes = double(tvDenoiseWorkingBytes(std::atoi(argv[1]), std::atoi(argv[2]),
                                                      std::atoi(argv[3]), settings));
    std::printf("%.1f\n", bytes / 1e6);
    return 0;
}
