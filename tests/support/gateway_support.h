// Calls into the built deliverables, for every test area that makes them: each
// deliverable opened once through the stand-in host's loader, input lists, leak
// measurement and the checked output of a successful call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin_api.h"
#include "mex_module.h"
#include "same_bits.h"

namespace gatewaytest {

using standin::ArrayPtr;
using standin::RaiseMode;
using Inputs = std::vector<ArrayPtr>;

// The deliverable <name> (as gateways/CMakeLists.txt declares it) under
// build/mex, opened on first use, once per test program.
const standin::MexModule& deliverableModule(std::string_view name);

inline const standin::MexModule& smoothenModule() { return deliverableModule("smoothen"); }
inline const standin::MexModule& roughnessModule() { return deliverableModule("roughness"); }
// The extension behind denoiseTV.m (in private/ beside it).
inline const standin::MexModule& denoiseTVModule() { return deliverableModule("denoiseTVNative"); }

template <typename... Arrays>
Inputs inputs(Arrays&&... arrays) {
    Inputs list;
    (list.push_back(std::forward<Arrays>(arrays)), ...);
    return list;
}

standin::CallResult call(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                         RaiseMode mode = RaiseMode::cppException);

// What a call leaves behind once its result is discarded: heap blocks (when the
// counting allocator is in use, else 0) and host arrays.
struct Leftovers {
    std::int64_t blocks;
    std::int64_t arrays;
};
Leftovers leftoversOf(const standin::MexModule& module, int nlhs, const Inputs& arguments,
                      RaiseMode mode = RaiseMode::cppException);

// The real double output of a successful call, with its extents.
struct Output {
    standin::Extents extents;
    std::vector<double> values;
};
Output onlyOutput(const standin::CallResult& result);

// Whether the call asked the host for an array (zeroed or not).
bool logHasCreate(const standin::CallResult& result);

const char* modeName(RaiseMode mode);
// Every way the stand-in host unwinds its errors here: a C++ exception, longjmp,
// and on Windows a system exception (RaiseException) as the host there raises them.
inline constexpr RaiseMode kRaiseModes[] = {RaiseMode::cppException, RaiseMode::longJump,
#if defined(_WIN32)
                                            RaiseMode::systemException,
#endif
};

}  // namespace gatewaytest

namespace standin {
// Test parameters print by name.
inline void PrintTo(RaiseMode mode, std::ostream* out) { *out << gatewaytest::modeName(mode); }
}  // namespace standin
