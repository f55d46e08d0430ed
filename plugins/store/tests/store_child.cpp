// A process that works on the store the way a provider does, for the tests that need a
// second process: "add SERIAL" adds one token with its seed enciphered under the database
// key; "deviceid" prints the device identifier; "import PLUGIN SERIAL [stopped]" imports one
// token as the engine does, through the real plug-in loaded from PLUGIN (which makes the store
// where there is none yet), and prints "committed" once the plug-in stored it. With "stopped"
// it stops itself (SIGSTOP) once the plug-in is loaded, before anything touches the store, so
// that a tracer can follow the rest.

#include "database/SQLTokenDatabase.h"
#include "engine/tokens/TokenAttributes.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpAllocator.h"
#include "protection/DatabaseKey.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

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

struct SilentCallback final : ZEL::IZelCallback {
    bool notify(const int*) override { return true; }
};

struct NoClock final : ZEL::Tavolix::ITimeProviderLoader {
    ZEL::Tavolix::ITimeProvider* provider() override { return nullptr; }
};

int importThroughPlugin(const char* plugin, const std::string& serial, bool stopped) {
    void* library = ::dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(::dlerror());
    using namespace ZEL::Tavolix;
    auto setAllocator = reinterpret_cast<ZtpSetAllocatorFn>(::dlsym(library, kZtpSetAllocatorExport));
    auto create = reinterpret_cast<ZtpCreateProviderFn>(::dlsym(library, kZtpCreateProviderExport));
    auto release = reinterpret_cast<ZtpReleaseProviderFn>(::dlsym(library, kZtpReleaseProviderExport));
    if (setAllocator == nullptr || create == nullptr || release == nullptr) return fail("the plug-in lacks an export");
    setAllocator(ztpAllocate, ztpRelease);
    if (stopped) ::raise(SIGSTOP);
    SilentCallback callback;
    NoClock clock;
    IZelTokenProvider* provider = create("{5de1824c-d63e-4d00-98d6-63bd82781cc9}", &callback, &clock);
    if (provider == nullptr) return fail("no provider");
    if (provider->open(kZtpOpenReadWrite) != kZtpSuccess || provider->login() != kZtpSuccess) {
        release(provider);
        return fail("the provider did not open");
    }
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(bytes(serial));
    attributes->setInterval(60);
    attributes->setDigits(8);
    attributes->setAlgorithmType(kOtpAlgorithmAesTime);
    attributes->setLabel(bytes("label " + serial));
    Token token;
    token.setAttributes(attributes);
    token.setSeed(bytes(std::string(16, '\x5a')));
    const int added = provider->addToken(&token);
    if (added == kZtpSuccess) {
        constexpr char kCommitted[] = "committed\n";
        if (::write(STDOUT_FILENO, kCommitted, std::strlen(kCommitted)) < 0) return fail("no report");
    }
    release(provider);
    return added == kZtpSuccess ? 0 : fail("the token was not added");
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
    if (mode == "import" && argc > 3)
        return importThroughPlugin(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "stopped");
    SQLTokenDatabase database;
    if (database.refresh() != kDatabaseOk) return fail("the store did not open");
    if (mode == "add" && argc > 2) {
        auto token = sealedToken(argv[2]);
        if (!token || database.addToken(token) != kDatabaseOk) return fail("the token was not added");
        return 0;
    }
    return fail("usage: store_child add SERIAL | deviceid | import PLUGIN SERIAL [stopped]");
}
