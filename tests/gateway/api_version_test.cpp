// The API-version export of both deliverables: the two values on every call,
// whatever the targets held, and the same in both.
#include "gateway_support.h"

using namespace gatewaytest;

namespace {

TEST(ApiVersion, BothDeliverablesReportTheSameValuesOnEveryCall) {
    // The list holds both expected values as well as 131468 (0x2018B + 1), one off the release. A
    // target left untouched would still show its fill, so it could pass at most one check, and
    // only for the fill equal to that value.
    const std::uint32_t fills[] = {0u, 0xFFFFFFFFu, 120586240u, 131467u, 0x2018Bu + 1};
    for (const standin::MexModule* module : {&smoothenModule(), &roughnessModule()})
        for (int round = 0; round < 2; ++round)
            for (const std::uint32_t fill : fills) {
                // The fill goes into both targets before the export runs, so whatever is read back
                // differently must have been written by the export.
                const standin::ApiVersion version = module->readApiVersion(fill);
                EXPECT_EQ(version.builtAgainstRelease, 131467u) << "fill " << fill;
                EXPECT_EQ(version.arrayInterfaceVersion, 120586240u) << "fill " << fill;
            }
}

TEST(ApiVersion, CallsBetweenGatewayCallsChangeNothing) {
    const Inputs x = inputs(standin::makeDoubles({2, 2}, {1, 3, 2, 4}));
    const standin::CallResult before = call(roughnessModule(), 1, x);
    roughnessModule().readApiVersion();
    smoothenModule().readApiVersion();
    const standin::CallResult after = call(roughnessModule(), 1, x);
    EXPECT_TRUE(sameBits(onlyOutput(after).values, onlyOutput(before).values));
}

}  // namespace
