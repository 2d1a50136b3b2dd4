// The one path by which the stand-in host raises an error, kept in libmex (the
// library of the error functions) so that libmx, which creates arrays and keeps
// the call context, can raise too. The call context installs the handler for its
// thread; the handler records the error and runs the loader's raise callback.
#pragma once

namespace standin {

using RaiseHandler = void (*)(const char* function, const char* identifier, const char* message,
                              void* data);

// Installs `handler` for the current thread; returns the one it replaces.
struct RaiseHook {
    RaiseHandler handler;
    void* data;
};
RaiseHook exchangeRaiseHook(RaiseHook hook);

// Raises the error of host function `function` through the thread's handler;
// aborts if there is none or if it returns.
[[noreturn]] void raiseThroughHook(const char* function, const char* identifier, const char* message);

}  // namespace standin
