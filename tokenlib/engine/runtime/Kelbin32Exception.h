#pragma once

// The token library's exception that carries a text alone.

#include <stdexcept>
#include <string>

namespace ZEL::Tavolix {

class Kelbin32Exception : public std::runtime_error {
public:
    explicit Kelbin32Exception(const std::string& text) : std::runtime_error(text) {}
};

inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kFailedToLoad = "Failed to load";

}  // namespace ZEL::Tavolix
