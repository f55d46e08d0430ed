#pragma once

// A link imported through the public C API into the only device there is, as a user's import
// does: for the tests above the API that put standard tokens in the store and read their codes
// elsewhere.

#include <string>

namespace zel::test {

// Imports the link into the single device the API lists; a refusal fails the test with the
// API's message.
void importLinkToOnlyDevice(const std::string& link);

}  // namespace zel::test
