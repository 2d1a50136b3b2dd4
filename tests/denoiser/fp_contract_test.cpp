// Bit-exactness rests on -ffp-contract=off: a multiply-add in the source must stay
// a rounded product followed by a rounded sum, even where the target has fused
// multiply-add instructions.
#include <gtest/gtest.h>

#include <cmath>

#include "same_bits.h"
#include "fp_contract_probe.h"

namespace {

// (1 + 2^-27)(1 - 2^-27) = 1 - 2^-54 rounds to 1.0, so the unfused a*b + c is 0,
// while a fused evaluation keeps the exact -2^-54.
struct Operands {
    double a, b, c;
};

Operands sensitiveOperands() {
    // volatile: keep the operands out of constant folding.
    volatile double a = 1.0 + 0x1p-27, b = 1.0 - 0x1p-27, c = -1.0;
    return {a, b, c};
}

constexpr double unfused = 0.0;
constexpr double fused = -0x1p-54;

bool probesCanRun() {
#if defined(TVMEX_PROBES_NEED_FMA_CPU) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx");
#else
    return true;
#endif
}

TEST(FloatingPointContraction, OperandsTellFusedFromUnfused) {
    const Operands o = sensitiveOperands();
    EXPECT_TRUE(sameBits(std::fma(o.a, o.b, o.c), fused));
    const volatile double product = o.a * o.b;
    EXPECT_TRUE(sameBits(product + o.c, unfused));
}

TEST(FloatingPointContraction, ProjectFlagsRoundTheProductFirst) {
    if (!probesCanRun()) GTEST_SKIP() << "this CPU lacks FMA instructions";
    const Operands o = sensitiveOperands();
    EXPECT_TRUE(sameBits(multiplyAddProjectFlags(o.a, o.b, o.c), unfused));
}

TEST(FloatingPointContraction, ControlWithContractionAllowedFuses) {
    if (!probesCanRun()) GTEST_SKIP() << "this CPU lacks FMA instructions";
    const Operands o = sensitiveOperands();
    EXPECT_TRUE(sameBits(multiplyAddContractionAllowed(o.a, o.b, o.c), fused))
        << "the compiler did not fuse even when allowed, so the check above shows nothing";
}

}  // namespace
