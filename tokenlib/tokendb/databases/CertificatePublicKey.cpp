#include "tokendb/databases/CertificatePublicKey.h"

#include <mutex>

namespace ZEL::Tavolix {

namespace {

std::mutex& readerLock() {
    static std::mutex lock;
    return lock;
}

CertificateKeyReader& installedReader() {
    static CertificateKeyReader reader;
    return reader;
}

}  // namespace

void setCertificateKeyReader(CertificateKeyReader reader) {
    const std::lock_guard<std::mutex> hold(readerLock());
    installedReader() = std::move(reader);
}

std::vector<std::uint8_t> certificatePublicKey(const std::uint8_t* der, int length) {
    if (der == nullptr || length <= 0) return {};
    CertificateKeyReader reader;
    {
        const std::lock_guard<std::mutex> hold(readerLock());
        reader = installedReader();
    }
    return reader ? reader(der, length) : std::vector<std::uint8_t>();
}

}  // namespace ZEL::Tavolix
