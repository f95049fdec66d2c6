#pragma once
// What the parity tests need of the system they run on, with a half for each build: the
// library loaded as a host loads it, the environment, and the user's store as the library
// finds it in this process.
#include <cstddef>
#include <string>

namespace sorn::test::parity {

// "POSIX" or "Windows", for the figures.
const char* buildName();

// Points this process's user folders into a scratch folder of its own (POSIX) and its
// temporary folder there (both); call before the first load.
void prepareProcess();
// The scratch folder's temporary folder, where queries leave their files.
std::string temporaryFolder();

// The library as a host loads it (libsorn.so by its path, sorn.dll beside this program);
// unloaded at the end of the scope.
class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    template <class Fn>
    Fn* get(const char* name) const {
        return reinterpret_cast<Fn*>(symbol(name));
    }

private:
    void* symbol(const char* name) const;
    void* handle_;
};

// Sets a variable of the environment for a scope.
class Variable {
public:
    Variable(const char* name, const char* value);
    ~Variable();
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

// The folder of the user's store as the library finds it in this process.
std::string storeFolder();
// Marks the store at `path` read-only (no write bit, the read-only attribute) or writable.
void setReadOnly(const std::string& path, bool readOnly);

// The longest value this build's store keeps as written: the system's profile functions
// keep 32,766 bytes; the POSIX store any length.
size_t longestStoredValue();

}  // namespace sorn::test::parity
