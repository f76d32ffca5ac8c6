// Owns: the failure-as-value vocabulary shared by every module.
#pragma once
#include <expected>
#include <string>

namespace bl {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace bl
