// The platform's way of opening a deliverable and finding its exports, kept in
// one small class so that each platform has one file: module_library_dlopen.cpp
// and module_library_win32.cpp (LoadLibrary).
#pragma once

#include <string>

namespace standin {

class ModuleLibrary {
public:
    // Opens the library at `path`; throws std::runtime_error with the platform's
    // reason when it cannot.
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // The address of an exported function, or null when there is none.
    void* symbol(const char* name) const;

private:
    void* handle_;
};

}  // namespace standin
