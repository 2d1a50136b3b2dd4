// ModuleLibrary on POSIX systems: dlopen with every symbol bound at once, so a
// deliverable that needs a host function we lack fails to open instead of
// failing in the middle of a call.
#include <dlfcn.h>

#include <stdexcept>

#include "module_library.h"

namespace standin {

ModuleLibrary::ModuleLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot open " + path + ": " + (reason ? reason : "unknown reason"));
    }
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

void* ModuleLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace standin
