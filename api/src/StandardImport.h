#pragma once

// Token import of standard HOTP and TOTP tokens (links, texts of links, QR pictures): unlike a
// token file's, these tokens carry no file password, binding or death date, and one already on
// the device (the same secret, issuer and account) is left out rather than failing the others.

#include "ApiState.h"

#include "engine/manager/Provisioning.h"

#include <QUuid>

namespace ZEL::Tavolix::Api {

// Stores each token on the device, in serial order. Those the device holds already are left
// out; when none is new the import fails with KELBIN32_ERROR_ALREADY_ON_DEVICE and a message
// naming them; when some are new it succeeds and records that code and message, for the
// caller who asks which were left out. A token the device refuses for another reason takes
// back the ones stored before it and fails the import with the device's code.
[[nodiscard]] int importStandardTokens(SessionCall& call, const ProvisionedTokens& tokens, const QUuid& target);

// Records a standard source's failure on the session: its API error and message.
int failStandardSource(SessionCall& call, int code, const std::string& message);

}  // namespace ZEL::Tavolix::Api
