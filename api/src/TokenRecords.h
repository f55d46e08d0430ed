#pragma once

// Filling the public records of a token from its cached attributes.

#include "kelbin32/Kelbin32.h"

#include <memory>

namespace ZEL::Tavolix {
class TokenAttributes;
}

namespace ZEL::Tavolix::Api {

// Serial and user id, each cut to 23 bytes and a NUL; the rest of the record zero.
void fillTokenBasicInfo(const std::shared_ptr<TokenAttributes>& token, ::tagTOKENBASICINFO* record);
void fillTokenExtendedInfo(const std::shared_ptr<TokenAttributes>& token, ::tagTOKENEXTENDEDINFO* record);

}  // namespace ZEL::Tavolix::Api
