#pragma once

// The token a CT-KIP exchange produces: every attribute copied from the token data the
// server's values were put into, and the seed the client derived, ready for a device's
// addToken. Immutable once made; every string result is a fresh copy that the caller owns.
// Its strings, the seed included, are wiped when it goes.

#include "ctkip/TokenDataSlots.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

namespace ZEL::Tavolix {

class ZelDefaultTokenImportData : public TokenDataSlots<ZelTokenImportData> {
public:
    // Copies every attribute of `source` and the seed; the seed argument is wiped and
    // released before the constructor returns.
    ZelDefaultTokenImportData(const ZelTokenData& source, ZtpString<unsigned char> seed);
    // Each string field is wiped and released (the members' own destructors), the seed too.
    ~ZelDefaultTokenImportData() override = default;

    ZtpString<unsigned char> seed() const override { return m_seed; }

private:
    ZtpString<unsigned char> m_seed;
};

}  // namespace ZEL::Tavolix
