// GoogleTest's Notification for mingw's win32 thread model, whose GCC 12
// libstdc++ has no std::mutex or std::condition_variable to build GoogleTest's
// own. A manual-reset event does the same job; force-included (with
// GTEST_HAS_NOTIFICATION_ set) wherever GoogleTest is compiled in the cross tree.
#pragma once

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing
