#pragma once
// sorn.dll loaded as a host loads it, found beside the test program; unloaded at the end
// of the scope, so the next load starts the library afresh.
#include <string>
#include <vector>

namespace sorn::test {

class LoadedLibrary {
public:
    LoadedLibrary();
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // The export `name`, or null (with a test failure) when it is missing.
    void* symbol(const char* name) const;
    template <class Fn>
    Fn* get(const char* name) const {
        return reinterpret_cast<Fn*>(symbol(name));
    }
    // The names in the library's export directory, in its order.
    std::vector<std::string> exportNames() const;

private:
    void* module_;
};

// Sets (or with null removes) a variable of the process environment for a scope, both
// for the system and for the runtime's copy.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

}  // namespace sorn::test
