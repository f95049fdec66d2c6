#pragma once
// The boundary of every export: no exception crosses the interface. An export whose
// work throws returns its fallback result.
#include <utility>

namespace sorn {

template <class Body>
void guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

template <class Result, class Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

}  // namespace sorn
