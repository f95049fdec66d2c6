#pragma once
// One slot per platform interface: the active implementation is the backend's
// own (Interface::real()) unless a test has installed a replacement.
#include <atomic>

namespace sorn::platform {

template <class Interface>
class Seam {
public:
    static Interface& get() noexcept {
        Interface* replacement = slot().load(std::memory_order_acquire);
        return replacement ? *replacement : Interface::real();
    }
    // Installs `next` (null restores the real backend); returns the previous replacement.
    static Interface* swap(Interface* next) noexcept {
        return slot().exchange(next, std::memory_order_acq_rel);
    }

private:
    static std::atomic<Interface*>& slot() noexcept {
        static std::atomic<Interface*> replacement{nullptr};
        return replacement;
    }
};

// Installs a replacement for the lifetime of a scope (tests).
template <class Interface>
class ScopedSeam {
public:
    explicit ScopedSeam(Interface& replacement) : previous_(Seam<Interface>::swap(&replacement)) {}
    ~ScopedSeam() { Seam<Interface>::swap(previous_); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Interface* previous_;
};

}  // namespace sorn::platform
