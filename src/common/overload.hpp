// One visitor out of several lambdas, for std::visit over a variant.
#pragma once

namespace kantar {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace kantar
