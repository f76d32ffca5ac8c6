// Owns: the overload set for std::visit; does not: anything else.
#pragma once

namespace bl {

// std::visit(Overload{[](const A&) {...}, [](const B&) {...}}, variant)
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace bl
