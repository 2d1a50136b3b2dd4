// MexModule: the stand-in host's loader. It opens a deliverable by path, checks
// the API version it reports, and calls its mexFunction as the host does: output
// slots prepared (at least one, also when none is requested), host errors caught
// at the call site, arrays that the call created but did not return destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin_api.h"

namespace standin {

class ModuleLibrary;

// How a host error travels from the host's error function back to the loader.
enum class RaiseMode {
    cppException,  // thrown as HostError in the loader's runtime, through the deliverable
    longJump,      // longjmp to the loader's call site; no destructor in between runs
    // Windows only, as the host there raises its errors: a system exception
    // (RaiseException), foreign to the deliverable's frames, which the loader's
    // vectored handler catches and answers with a jump to the call site, so that the
    // system unwinder walks every frame in between.
    systemException,
};

// The host error of a call, as thrown in the cppException mode.
class HostError : public std::runtime_error {
public:
    HostError(std::string identifier, const std::string& message)
        : std::runtime_error(message), identifier(std::move(identifier)) {}
    const std::string identifier;
};

struct ApiVersion {
    std::uint32_t builtAgainstRelease;
    std::uint32_t arrayInterfaceVersion;
};

// The values a deliverable must report: release 2018b, the 64-bit-extent interface.
inline constexpr ApiVersion kExpectedApiVersion{0x2018B, 0x7300000};

struct CallResult {
    // One slot per requested output, at least one. After an error every slot is
    // empty: the host discards what the call left there.
    std::vector<ArrayPtr> outputs;
    // Which slots held an array when mexFunction returned or raised its error.
    std::vector<bool> slotsAssigned;
    bool failed = false;
    std::string errorIdentifier;
    std::string errorMessage;
    std::vector<HostCall> log;
    // Arrays the call created that it neither returned nor destroyed itself.
    int arraysLeftToHost = 0;
    // Misuse of the host interface that the host noticed.
    std::vector<std::string> faults;

    std::vector<std::string> logText() const;
};

class MexModule {
public:
    // Opens the deliverable, finds both exports and checks the API version;
    // throws std::runtime_error (with the reason) if any of this fails.
    explicit MexModule(const std::string& path);
    ~MexModule();
    MexModule(const MexModule&) = delete;
    MexModule& operator=(const MexModule&) = delete;

    // Calls mexfilerequiredapiversion with both targets first set to `fill`.
    ApiVersion readApiVersion(std::uint32_t fill = 0xFFFFFFFFu) const;

    CallResult call(int nlhs, const std::vector<const mxArray*>& inputs,
                    RaiseMode mode = RaiseMode::cppException) const;

    // An address inside the deliverable (its gateway), e.g. to attribute its
    // memory requests.
    const void* entryAddress() const { return reinterpret_cast<const void*>(entry_); }

    using Entry = void (*)(int, mxArray**, int, const mxArray**);
    using ApiVersionExport = void (*)(std::uint32_t*, std::uint32_t*);

private:
    std::unique_ptr<ModuleLibrary> library_;
    Entry entry_;
    ApiVersionExport apiVersion_;
};

}  // namespace standin
