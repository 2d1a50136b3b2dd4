// A host error thrown as a C++ exception by the host's runtime unwinds through a
// plug-in frame that has a cleanup to run. With an unwinder of its own linked into
// the plug-in this aborts the host process; with the shared one it arrives.
#include <gtest/gtest.h>

#include "mex_module.h"

TEST(ForeignUnwind, HostExceptionPassesThroughAPluginCleanup) {
    const standin::MexModule module(TVMEX_UNWIND_PROBE_MEX);
    const standin::CallResult result = module.call(1, {}, standin::RaiseMode::cppException);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorIdentifier, "probe:raised");
    EXPECT_EQ(result.errorMessage, "raised with a cleanup pending");
    // The pending destructor ran during the unwinding and gave its array back.
    EXPECT_EQ(result.arraysLeftToHost, 0);
    EXPECT_TRUE(result.faults.empty());
}
