#pragma once

// Whom an EnvelopedData reading stream opens the content for. The reader asks a recipient-selection
// triple {release, select, argument} for the recipient part object whose key unwraps the content
// key. The top-level stream makes its own triple, the recipient record, from the certificate and
// private key the caller hands it (commands 155 and 154) and an optional user callback (163); a
// caller may install its own triple instead (191). Whichever is installed last is the one used; the
// one it replaces is released with its own release function.

#include "streams/z_bio.h"

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_CERT;
struct Z_PKEY;

// Finds the recipient (a part object of `content`) the reader takes the content key from.
// 0 with `*recipient` set, or a status.
using ZiCmsRecipientSelectFn = int (*)(void* content, void* argument, void** recipient);
using ZiCmsRecipientReleaseFn = void (*)(void* argument);

struct ZI_CMS_RECIPIENT_SELECTION {
    ZiCmsRecipientReleaseFn release;  // may be null
    ZiCmsRecipientSelectFn select;
    void* argument;
};

// The user callback of command 163: called with (top-level stream, content object, content-type bit,
// user argument) before the recipient record looks for its recipient; a non-zero answer stops the
// selection and is its result.
using ZiCmsStreamUserFn = int (*)(Z_BIO* top, void* content, std::int32_t contentType, void* argument);
struct ZI_CMS_STREAM_USER_CALLBACK {
    ZiCmsStreamUserFn function;
    void* argument;
};

// Command 163 of the top-level stream: the user callback (data ZI_CMS_STREAM_USER_CALLBACK).
inline constexpr std::int32_t ZI_CMS_STREAM_CTRL_USER_CALLBACK = 163;

// The EnvelopedData part of a top-level stream's state; made on first use.
struct ZiCmsEnvelopedTop;

// Commands 154, 155, 163 and 191 when the content object is EnvelopedData. True when the command
// was taken (answer 1); a command that failed is left to go on down the chain, as the stream does
// with every command it does not take.
[[nodiscard]] bool zi_cms_stream_enveloped_top_ctrl(Z_BIO* top, void* content, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state,
                                                    std::int32_t command, std::int64_t number, void* argument,
                                                    std::int64_t* answer);
// Hands the installed triple to a reading filter just made (command 191). 1 when none is installed
// or the filter took it, 0 when the filter refused it.
[[nodiscard]] int zi_cms_stream_enveloped_top_hand_over(ZiCmsEnvelopedTop* state, Z_BIO* filter);
// Releases the installed triple (the recipient record with its key and certificate, or the
// caller's own through its release function) and the state.
void zi_cms_stream_enveloped_top_free(ZiCmsEnvelopedTop* state);
ZEL_DELETER(ZiCmsEnvelopedTop, zi_cms_stream_enveloped_top_free);
