// Calls into the built deliverables (see gateway_support.h).
#include "gateway_support.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "malloc_probe.h"
#include "tvmex_deliverables.h"

namespace gatewaytest {

namespace {

// Opens the built modules on demand and wraps the calls the gateway tests make into them. A module
// is looked up by name in the deliverables table, loaded at its first use and then kept for the
// rest of the process. Calls go through with borrowed argument pointers; the other helpers measure
// what a call leaves allocated, search its log for array creation, or check and unpack its single
// output.
template <std::size_t K>
const standin::MexModule& openedOnce() {
    static const standin::MexModule module(kTvmexDeliverables[K].path);
    return module;
}

template <std::size_t... K>
constexpr auto openers(std::index_sequence<K...>) {
    using Opener = const standin::MexModule& (*)();
    // Holds one function pointer per table entry. Taking the address loads nothing; a library is
    // opened only when its function is called.
    return std::array<Opener, sizeof...(K)>{&openedOnce<K>...};
}

}  // namespace

const standin::MexModule& deliverableModule(std::string_view name) {
    static constexpr auto open = openers(std::make_index_sequence<std::size(kTvmexDeliverables)>{});
    for (std::size_t k = 0; k < open.size(); ++k)
        if (name == kTvmexDeliverables[k].name) return open[k]();
    ADD_FAILURE() << "no deliverable named " << name;
    // A reference must be returned and there is no module to refer to, so the process ends after
    // the failure is recorded.
    std::abort();
}

standin::CallResult call(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                         RaiseMode mode) {
    std::vector<const mxArray*> list;
    // The list borrows the pointers; the arguments keep ownership and must outlive the call.
    for (const ArrayPtr& argument : arguments) list.push_back(argument.get());
    return module.call(nlhs, list, mode);
}

Leftovers leftoversOf(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                      RaiseMode mode) {
    // Built before the counts are taken, so its own memory is not mistaken for a leftover of the
    // call.
    std::vector<const mxArray*> list;
    for (const ArrayPtr& argument : arguments) list.push_back(argument.get());
    const bool counting = mallocprobe::available();
    const std::int64_t blocksBefore = mallocprobe::liveBlocks();
    const std::int64_t arraysBefore = standin::liveArrayCount();
    module.call(nlhs, list, mode);  // the result is destroyed at once
    // Without the malloc probe the block count is reported as 0, which then says nothing about
    // leaks; the array count is taken either way.
    return Leftovers{counting ? mallocprobe::liveBlocks() - blocksBefore : 0,
                     standin::liveArrayCount() - arraysBefore};
}

bool logHasCreate(const standin::CallResult& result) {
    // Looks for both creating functions, zero-filled and uninitialised, so a call counts whichever
    // one the gateway uses.
    for (const standin::HostCall& hostCall : result.log)
        if (hostCall.function == "mxCreateNumericArray_730" || hostCall.function == "mxCreateUninitNumericArray_730")
            return true;
    return false;
}

Output onlyOutput(const standin::CallResult& result) {
    EXPECT_FALSE(result.failed) << result.errorIdentifier << ": " << result.errorMessage;
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    // The expectations above do not stop the function, so this guard is what keeps a missing
    // output from being dereferenced below. The caller then gets an empty Output beside the
    // recorded failure.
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
    // Reached only for a value outside the three enumerators.
    return "Unknown";
}

}  // namespace gatewaytest
