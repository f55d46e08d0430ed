#pragma once

// The plug-in's token manager: the tokens of the store in a map by serial number, the
// selected token, and passcodes computed for it.

#include "database/SQLTokenDatabase.h"
#include "engine/codes/Passcode.h"

#include <ZEL/SecretMemory.h>

namespace ZEL::Store {

class PluginTokenManager : public TokenManagerBase {
public:
    PluginTokenManager();
    ~PluginTokenManager() override;

    [[nodiscard]] int loadTokens() override;
    [[nodiscard]] int setTokenLabel(const QString& label) override;
    std::shared_ptr<TokenDatabaseBase> tokenDatabase() override { return m_database; }
    [[nodiscard]] int refresh() override;
    bool hasToken(const QString& serial) override;
    int forgetToken(const QString& serial) override;
    void rememberToken(const QString& serial, std::shared_ptr<ZEL::Tavolix::Token> token) override;

    // The map, read from the store when none is loaded or when useLoaded is false; a failed
    // read leaves no map.
    std::shared_ptr<TokenMap> tokenMap(bool useLoaded);
    // The selected token's current and next codes at the time (seconds since 1970); null
    // with the reason as the last error.
    std::shared_ptr<ZEL::Tavolix::Passcode> computePasscode(unsigned time);
    // The same with the selected token's seed given in the clear (the stored one is enciphered).
    std::shared_ptr<ZEL::Tavolix::Passcode> computePasscode(unsigned time, ZEL::SecretBytes clearSeed);
    [[nodiscard]] int wipeStore();

    std::shared_ptr<SQLTokenDatabase> database() const { return m_database; }

private:
    // Loads a calculator with the selected token through `loadSelected` and calculates.
    template <typename Load>
    std::shared_ptr<ZEL::Tavolix::Passcode> passcodeOfSelected(unsigned time, Load&& loadSelected);

    std::shared_ptr<SQLTokenDatabase> m_database;
    std::shared_ptr<TokenMap> m_tokens;
};

}  // namespace ZEL::Store
