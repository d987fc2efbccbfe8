#pragma once
// Calling the logic directly, without an edge: the refusal a call raised.

#include "common/Recusa.h"

#include <optional>
#include <utility>

namespace pdv::test {

// The refusal of type E the call raised, or nullopt when it ran through.
// Any other exception passes on (and fails the test that did not expect it).
template <typename E = Recusa, typename F>
std::optional<E> recusaDe(F&& chamada)
{
    try {
        std::forward<F>(chamada)();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace pdv::test
