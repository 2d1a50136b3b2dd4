// Calls into the built deliverables (see gateway_support.h).
#include "gateway_support.h"

#include "malloc_probe.h"

namespace gatewaytest {

const standin::MexModule& smoothenModule() {
    static const standin::MexModule module(TVMEX_SMOOTHEN_MEX);
    return module;
}

const standin::MexModule& roughnessModule() {
    static const standin::MexModule module(TVMEX_ROUGHNESS_MEX);
    return module;
}

const standin::MexModule& denoiseTVModule() {
    static const standin::MexModule module(TVMEX_DENOISETVNATIVE_MEX);
    return module;
}

standin::CallResult call(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                         RaiseMode mode) {
    std::vector<const mxArray*> list;
    for (const ArrayPtr& argument : arguments) list.push_back(argument.get());
    return module.call(nlhs, list, mode);
}

Leftovers leftoversOf(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                      RaiseMode mode) {
    std::vector<const mxArray*> list;
    for (const ArrayPtr& argument : arguments) list.push_back(argument.get());
    const bool counting = mallocprobe::available();
    const std::int64_t blocksBefore = mallocprobe::liveBlocks();
    const std::int64_t arraysBefore = standin::liveArrayCount();
    module.call(nlhs, list, mode);  // the result is destroyed at once
    return Leftovers{counting ? mallocprobe::liveBlocks() - blocksBefore : 0,
                     standin::liveArrayCount() - arraysBefore};
}

Output onlyOutput(const standin::CallResult& result) {
    EXPECT_FALSE(result.failed) << result.errorIdentifier << ": " << result.errorMessage;
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    if (result.failed || result.outputs.empty() || !result.outputs[0]) {
        ADD_FAILURE() << "no output in slot 1";
        return {};
    }
    const mxArray& output = *result.outputs[0];
    EXPECT_EQ(standin::classOf(output), mxDOUBLE_CLASS);
    EXPECT_FALSE(standin::isComplex(output));
    EXPECT_FALSE(standin::isSparse(output));
    return Output{standin::extentsOf(output), standin::doublesOf(output)};
}

const char* modeName(RaiseMode mode) {
    switch (mode) {
    case RaiseMode::cppException: return "CppException";
    case RaiseMode::longJump: return "LongJump";
    case RaiseMode::systemException: return "SystemException";
    }
    return "Unknown";
}

}  // namespace gatewaytest
