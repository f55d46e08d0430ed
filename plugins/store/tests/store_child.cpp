// A process that works on the store the way a provider does, for the tests that need a
// second process: "add SERIAL" adds one token with its seed enciphered under the database
// key; "deviceid" prints the device identifier.

#include "database/SQLTokenDatabase.h"
#include "engine/tokens/TokenAttributes.h"
#include "protection/DatabaseKey.h"

#include <cstdio>
#include <string>

namespace {

using namespace ZEL::Store;

ZEL::Tavolix::ZtpBytes bytes(const std::string& text) {
    return ZEL::Tavolix::ZtpBytes(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned>(text.size()));
}

std::shared_ptr<ZEL::Tavolix::Token> sealedToken(const std::string& serial) {
    auto attributes = std::make_shared<ZEL::Tavolix::TokenAttributes>();
    attributes->setSerialNumber(bytes(serial));
    attributes->setInterval(60);
    attributes->setDigits(8);
    attributes->setAlgorithmType(1);
    attributes->setLabel(bytes("label " + serial));
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(attributes);
    token->setSeed(bytes("seed of " + serial));
    if (!encipherTokenSeed(token, SecureBuffer())) return nullptr;
    return token;
}

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "deviceid") {
        QString id;
        if (!compute_device_id(id)) return fail("no device identifier");
        std::printf("%s\n", id.toLatin1().constData());
        return 0;
    }
    SQLTokenDatabase database;
    if (database.refresh() != kDatabaseOk) return fail("the store did not open");
    if (mode == "add" && argc > 2) {
        auto token = sealedToken(argv[2]);
        if (!token || database.addToken(token) != kDatabaseOk) return fail("the token was not added");
        return 0;
    }
    return fail("usage: store_child add SERIAL | deviceid");
}
