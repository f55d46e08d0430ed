#pragma once

// Thrown when a CT-KIP provisioning service cannot be made as asked.

#include <stdexcept>
#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipException : public std::runtime_error {
public:
    explicit CtkipException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ZEL::Tavolix::CTKIP
