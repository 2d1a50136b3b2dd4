// Built into every deliverable that carries its own C++ runtime (-static-libstdc++):
// gives back, when the host unloads the plug-in, the emergency exception arena
// that this runtime copy obtained when it was loaded. A runtime shared with the
// host frees its arena at exit; a linked-in copy never does, so each load and
// unload of the plug-in (as after "clear mex") would otherwise lose about 70 KB.
// Never link this into a module that shares the host's runtime: it would free
// the host's arena.

namespace __gnu_cxx {
void __freeres();  // the runtime's release hook for memory checkers
}

namespace {

__attribute__((destructor)) void releaseRuntimeArena() { __gnu_cxx::__freeres(); }

}  // namespace
