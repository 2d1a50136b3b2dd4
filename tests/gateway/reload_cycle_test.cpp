// A session that loads a deliverable, runs out of memory in it and unloads it
// ("clear mex"), over and over: nothing the process holds may grow with the
// cycles. Each cycle opens the deliverable afresh, fails its first memory request,
// checks that the call raised outOfMemory, and closes the deliverable again.
//
// Measured after a few cycles of warm-up and again after 2,000 more: on Windows
// the next free thread-local-storage index and the process's handle count (a
// process has about 1,088 TLS slots; a module that takes one per load ends the
// host within that many cycles), on Linux the open file descriptors and the
// process's mapped memory; on both the heap blocks alive.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>

#include <fstream>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "gateway_support.h"
#include "malloc_probe.h"

using namespace gatewaytest;

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 2000;

struct ProcessResources {
    std::int64_t heapBlocks;
    std::int64_t tlsIndex;   // Windows: the index TlsAlloc hands out next
    std::int64_t handles;    // Windows: the process's open handles
    std::int64_t fileDescriptors;  // Linux
    std::int64_t mappedKiB;        // Linux: VmSize
};

#if defined(_WIN32)
std::int64_t nextTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    return index == TLS_OUT_OF_INDEXES ? -1 : static_cast<std::int64_t>(index);
}

std::int64_t openHandles() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<std::int64_t>(count) : -1;
}
#else
std::int64_t openFileDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    std::int64_t count = 0;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') ++count;
    closedir(directory);
    return count;  // the directory's own descriptor included, every time alike
}

std::int64_t mappedKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::int64_t kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
#endif

ProcessResources processResources() {
    ProcessResources now{mallocprobe::liveBlocks(), 0, 0, 0, 0};
#if defined(_WIN32)
    now.tlsIndex = nextTlsIndex();
    now.handles = openHandles();
#else
    now.fileDescriptors = openFileDescriptors();
    now.mappedKiB = mappedKiB();
#endif
    return now;
}

struct ReloadCase {
    const char* name;
    const char* path;
    const char* identifier;
    Inputs (*make)();
};

const ReloadCase kReloadCases[] = {
    {"Smoothen", TVMEX_SMOOTHEN_MEX, "smoothen:outOfMemory",
     [] { return inputs(standin::makeArray(mxDOUBLE_CLASS, {4, 3, 2}), standin::makeScalar(0.25),
                        standin::makeScalar(3)); }},
    {"Roughness", TVMEX_ROUGHNESS_MEX, "roughness:outOfMemory",
     [] { return inputs(standin::makeArray(mxDOUBLE_CLASS, {4, 3, 2})); }},
};

void PrintTo(const ReloadCase& c, std::ostream* out) { *out << c.name; }

// One load -> out of memory -> unload cycle; success when the call raised as it should.
::testing::AssertionResult failedCycle(const ReloadCase& c, const Inputs& arguments) {
    const standin::MexModule module(c.path);
    mallocprobe::watchModule(module.entryAddress());
    mallocprobe::failRequest(1);
    const standin::CallResult result = call(module, 1, arguments);
    mallocprobe::failRequest(0);
    mallocprobe::watchModule(nullptr);
    if (result.failed && result.errorIdentifier == c.identifier) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the call " << (result.failed ? "raised " : "succeeded ")
                                         << result.errorIdentifier << " " << result.errorMessage
                                         << (result.faults.empty() ? "" : result.faults.front());
}

class ReloadCycles : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(ReloadCycles, OutOfMemoryThenUnloadLeavesNothingBehind) {
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const ReloadCase& c = GetParam();
    const Inputs arguments = c.make();
    for (int cycle = 0; cycle < kWarmUpCycles; ++cycle) ASSERT_TRUE(failedCycle(c, arguments));

    const ProcessResources before = processResources();
    int failures = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) failures += failedCycle(c, arguments) ? 1 : 0;
    const ProcessResources after = processResources();

    EXPECT_EQ(failures, kCycles) << "every cycle's call raises outOfMemory";
    EXPECT_EQ(after.heapBlocks, before.heapBlocks) << "heap blocks";
    EXPECT_EQ(after.tlsIndex, before.tlsIndex) << "next free TLS index";
    EXPECT_EQ(after.handles, before.handles) << "open handles";
    EXPECT_EQ(after.fileDescriptors, before.fileDescriptors) << "file descriptors";
    EXPECT_EQ(after.mappedKiB, before.mappedKiB) << "mapped memory (KiB)";
    RecordProperty("tlsIndex", static_cast<int>(after.tlsIndex));
    RecordProperty("handles", static_cast<int>(after.handles));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ReloadCycles, ::testing::ValuesIn(kReloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
