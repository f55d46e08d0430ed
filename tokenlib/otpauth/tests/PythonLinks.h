#pragma once

// The links and payloads of the link readers' tests, made by Debian's python3 from the published
// formats (otpauth_links.py beside this file): each expression evaluated there, its value's bytes
// handed back.

#include <optional>
#include <string>
#include <vector>

namespace zel::test {

// The bytes of each expression's value, in order; nothing where the value is None. A failed
// script or a missing answer fails the calling test.
std::vector<std::optional<std::string>> pythonLinks(const std::vector<std::string>& expressions);

// One expression's value.
std::string pythonLink(const std::string& expression);

}  // namespace zel::test
