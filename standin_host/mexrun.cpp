// mexrun: runs a deliverable once on arrays read from files, through the stand-in
// host, and writes its outputs to files (format in array_file.h).
//
//   mexrun [--longjmp] [--log] [-o OUTPUT]... MODULE [INPUT]...
//
// The number of -o options is the number of outputs requested (none is allowed:
// the gateway still assigns its first slot, which is then discarded).
// Exit status: 0 success; 1 the deliverable raised a host error (its identifier
// and message on standard error); 2 bad usage, an unreadable file or a refused
// module; 3 the call misused the host interface.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "array_file.h"
#include "mex_module.h"

namespace {

constexpr int kHostError = 1;
constexpr int kUsageOrFile = 2;
constexpr int kInterfaceMisuse = 3;

int usage() {
    std::fprintf(stderr, "usage: mexrun [--longjmp] [--log] [-o OUTPUT]... MODULE [INPUT]...\n");
    return kUsageOrFile;
}

}  // namespace

int main(int argc, char** argv) {
    standin::RaiseMode mode = standin::RaiseMode::cppException;
    bool printLog = false;
    std::vector<std::string> outputPaths;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--longjmp") == 0) {
            mode = standin::RaiseMode::longJump;
        } else if (std::strcmp(argv[arg], "--log") == 0) {
            printLog = true;
        } else if (std::strcmp(argv[arg], "-o") == 0 && arg + 1 < argc) {
            outputPaths.push_back(argv[++arg]);
        } else {
            return usage();
        }
    }
    if (arg >= argc) return usage();

    try {
        const standin::MexModule module(argv[arg++]);
        std::vector<standin::ArrayPtr> inputs;
        std::vector<const mxArray*> inputList;
        for (; arg < argc; ++arg) {
            inputs.push_back(standin::readArrayFile(argv[arg]));
            inputList.push_back(inputs.back().get());
        }

        const standin::CallResult result =
            module.call(static_cast<int>(outputPaths.size()), inputList, mode);
        if (printLog)
            for (const std::string& line : result.logText()) std::fprintf(stderr, "%s\n", line.c_str());
        for (const std::string& fault : result.faults)
            std::fprintf(stderr, "host interface misuse: %s\n", fault.c_str());
        if (result.failed) {
            std::fprintf(stderr, "Error (%s): %s\n",
                         result.errorIdentifier.empty() ? "no identifier" : result.errorIdentifier.c_str(),
                         result.errorMessage.c_str());
            return result.faults.empty() ? kHostError : kInterfaceMisuse;
        }
        for (std::size_t k = 0; k < outputPaths.size(); ++k) {
            if (!result.outputs[k]) {
                std::fprintf(stderr, "output %zu was not assigned\n", k + 1);
                return kInterfaceMisuse;
            }
            standin::writeArrayFile(outputPaths[k], *result.outputs[k]);
        }
        return result.faults.empty() ? 0 : kInterfaceMisuse;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mexrun: %s\n", error.what());
        return kUsageOrFile;
    }
}
