#pragma once

// Where the time of tokencodes comes from: the time provider named in the selected token's
// metadata, else the one chosen through the public API, else the system clock. One loader per
// process, shared by every client engine and token manager; it loads the registered time
// providers once, when it is made.

#include "plugin/TimeProvider.h"
#include "plugin/TokenData.h"

#include <QMap>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

inline constexpr const char* kSystemTimeProviderId = "{b733a6b5-34f0-4f49-a9c5-bef7ec5bfb99}";

class SystemTimeProvider final : public ITimeProvider {
public:
    int currentTime(std::uint32_t* seconds) override;
    int id(char* text) override;

    // The process's one instance, alive while any loader holds it.
    static std::shared_ptr<SystemTimeProvider> shared();
};

class TimeProviderLoader final : public ITimeProviderLoader {
public:
    TimeProviderLoader(const TimeProviderLoader&) = delete;
    TimeProviderLoader& operator=(const TimeProviderLoader&) = delete;
    ~TimeProviderLoader() override;

    // The process's loader: made by the first caller, shared by every holder, deleted when
    // the last holder lets go.
    static std::shared_ptr<TimeProviderLoader> instance();

    ITimeProvider* provider() override;  // never null
    void setTokenProvider(const ZelTokenData* token);
    void setApiProvider(const QUuid& id);

private:
    TimeProviderLoader();
    void loadTimeProviderLibrary(const QUuid& guid, const QString& path);

    QMap<QUuid, std::shared_ptr<ITimeProvider>> m_providers;
    QUuid m_apiSelected;
    QUuid m_tokenSelected;
    std::shared_ptr<SystemTimeProvider> m_system;
};

// The time a provider tells, or false when there is no provider, it reports failure, or it
// answers 0 (which no working clock gives).
bool timeFromProvider(ITimeProvider* provider, std::uint32_t* seconds);

}  // namespace ZEL::Tavolix
