// MexModule: opening a deliverable, checking its API version, and calling its
// gateway with the host's error handling in either unwinding mode.
#include "mex_module.h"

#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "module_library.h"

namespace standin {

namespace {

[[noreturn]] void throwHostError(const char* identifier, const char* message, void*) {
    throw HostError(identifier, message);
}

[[noreturn]] void jumpToCallSite(const char*, const char*, void* target) {
    std::longjmp(*static_cast<std::jmp_buf*>(target), 1);
}

// Runs the gateway with `target` armed; false when a host error jumped back.
// Holds no object with a destructor, as the jump lands here across the
// deliverable's frames.
bool callWithJumpTarget(MexModule::Entry entry, int nlhs, mxArray** plhs, int nrhs,
                        const mxArray** prhs, std::jmp_buf* target) {
    if (setjmp(*target) != 0) return false;
    entry(nlhs, plhs, nrhs, prhs);
    return true;
}

#if defined(_WIN32)
// The code of the system exception a host error is raised with: error severity,
// customer bit set, then "MEX".
constexpr DWORD kHostErrorException = 0xE04D4558;

// The call site a host error of this thread's current call jumps back to.
thread_local std::jmp_buf* systemExceptionTarget = nullptr;

[[noreturn]] void raiseSystemException(const char*, const char*, void*) {
    RaiseException(kHostErrorException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();  // a noncontinuable exception does not come back
}

LONG CALLBACK catchHostErrorException(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != kHostErrorException || systemExceptionTarget == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    std::jmp_buf* target = systemExceptionTarget;
    systemExceptionTarget = nullptr;
    std::longjmp(*target, 1);
}

// callWithJumpTarget with the vectored handler answering this thread's host errors.
bool callWithSystemExceptionCatcher(MexModule::Entry entry, int nlhs, mxArray** plhs, int nrhs,
                                    const mxArray** prhs, std::jmp_buf* target) {
    static const PVOID handler = AddVectoredExceptionHandler(1, catchHostErrorException);
    if (handler == nullptr) std::abort();
    systemExceptionTarget = target;
    const bool returned = callWithJumpTarget(entry, nlhs, plhs, nrhs, prhs, target);
    systemExceptionTarget = nullptr;
    return returned;
}
#endif

RaiseCallback raiseCallbackFor(RaiseMode mode) {
    switch (mode) {
    case RaiseMode::cppException:
        return throwHostError;
    case RaiseMode::longJump:
        return jumpToCallSite;
    case RaiseMode::systemException:
#if defined(_WIN32)
        return raiseSystemException;
#else
        break;
#endif
    }
    throw std::invalid_argument("this host cannot raise its errors as system exceptions");
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::vector<std::string> CallResult::logText() const {
    std::vector<std::string> lines;
    for (const HostCall& call : log) lines.push_back(call.text());
    return lines;
}

MexModule::MexModule(const std::string& path) : library_(std::make_unique<ModuleLibrary>(path)) {
    entry_ = reinterpret_cast<Entry>(library_->symbol("mexFunction"));
    apiVersion_ = reinterpret_cast<ApiVersionExport>(library_->symbol("mexfilerequiredapiversion"));
    if (entry_ == nullptr) throw std::runtime_error(path + " exports no mexFunction");
    if (apiVersion_ == nullptr) throw std::runtime_error(path + " exports no mexfilerequiredapiversion");
    const ApiVersion version = readApiVersion();
    if (version.builtAgainstRelease != kExpectedApiVersion.builtAgainstRelease ||
        version.arrayInterfaceVersion != kExpectedApiVersion.arrayInterfaceVersion)
        throw std::runtime_error(path + " reports API version " + hex(version.builtAgainstRelease) +
                                 ", " + hex(version.arrayInterfaceVersion) + "; this host runs " +
                                 hex(kExpectedApiVersion.builtAgainstRelease) + ", " +
                                 hex(kExpectedApiVersion.arrayInterfaceVersion));
}

MexModule::~MexModule() = default;

ApiVersion MexModule::readApiVersion(std::uint32_t fill) const {
    ApiVersion version{fill, fill};
    apiVersion_(&version.builtAgainstRelease, &version.arrayInterfaceVersion);
    return version;
}

CallResult MexModule::call(int nlhs, const std::vector<const mxArray*>& inputs,
                           RaiseMode mode) const {
    CallResult result;
    // The slots a host gives, and a few more that a gateway must leave alone: one
    // that assigns past its nlhs writes beyond a real host's array of outputs.
    constexpr std::size_t guardSlots = 8;
    const auto given = static_cast<std::size_t>(std::max(nlhs, 1));
    std::vector<mxArray*> slots(given + guardSlots, nullptr);
    std::vector<const mxArray*> prhs = inputs;  // the host's own list, as the gateway sees it
    const int nrhs = static_cast<int>(prhs.size());
    std::jmp_buf jumpTarget;

    CallContext context(prhs.data(), nrhs, raiseCallbackFor(mode), &jumpTarget);
    try {
        if (mode == RaiseMode::cppException) {
            try {
                entry_(nlhs, slots.data(), nrhs, prhs.data());
            } catch (const HostError&) {
                // The context holds the identifier and message.
            }
        } else if (mode == RaiseMode::longJump) {
            callWithJumpTarget(entry_, nlhs, slots.data(), nrhs, prhs.data(), &jumpTarget);
        } else {
#if defined(_WIN32)
            callWithSystemExceptionCatcher(entry_, nlhs, slots.data(), nrhs, prhs.data(), &jumpTarget);
#endif
        }
    } catch (const std::exception& escaped) {
        // A real host dies of this; here it is reported.
        context.fault(std::string("a C++ exception left mexFunction: ") + escaped.what());
        result.failed = true;
    }
    result.failed = result.failed || context.raised();
    result.errorIdentifier = context.errorIdentifier();
    result.errorMessage = context.errorMessage();

    for (std::size_t k = given; k < slots.size(); ++k)
        if (slots[k] != nullptr)
            context.fault("output slot " + std::to_string(k + 1) + " was assigned, beyond the " +
                          std::to_string(given) + " the host gave");
    slots.resize(given);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        result.slotsAssigned.push_back(slots[k] != nullptr);
        ArrayPtr output = result.failed ? nullptr : context.takeCreated(slots[k]);
        if (!result.failed && slots[k] != nullptr && !output)
            context.fault("output slot " + std::to_string(k + 1) +
                          " holds an array this call did not create");
        result.outputs.push_back(std::move(output));
    }
    result.arraysLeftToHost = context.destroyCreated();
    result.log = context.log();
    result.faults = context.faults();
    return result;
}

}  // namespace standin
