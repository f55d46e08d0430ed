// The console passphrase prompt as a resource item: type 2800, subtype 10.

#include "console_items.h"

#include "console_prompt.h"
#include "dispatch/providers.h"

namespace {

constexpr std::int32_t kPassphraseType = 2800;
constexpr std::int32_t kConsolePromptSubtype = 10;

// The typed constant makes the compiler check the prompt's signature before the cast in the item
// below discards it.
constexpr ZI_PASSPHRASE_FN kPrompt = zi_console_passphrase;

const Z_RES_ITEM kPromptItem = {kPassphraseType,
                                kConsolePromptSubtype,
                                0,
                                &ZI_PROVIDER_DEFAULT,
                                zi_res_get_plain,
                                nullptr,
                                reinterpret_cast<const void*>(kPrompt)};
// The null pointer ends the list, which carries no count.
const Z_RES_ITEM* const kItems[] = {&kPromptItem, nullptr};

}  // namespace

// The list has static storage, so callers must not free it.
Z_RES_LIST zi_console_items() { return kItems; }
