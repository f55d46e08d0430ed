// kelbin-demo-token: switches the software-token store on in the settings this process sees
// (the run-demo script points them at a temporary folder), and imports the demonstration
// token into it. kelbin-codes then reads its codes through libkelbin32.so.

#include "DemoStore.h"

#include "engine/runtime/LibraryLogging.h"
#include "engine/policy/SettingsStores.h"

#include <cstdio>

using namespace ZEL::Tavolix;

int main() {
    initializeLibraryLogging(kLibraryCategory);
    Demo::enableStorePlugin(QString::fromUtf8(KELBIN_DEMO_STORE_PLUGIN));
    const int result = Demo::importIntoStore(Demo::demoTokens());
    if (result != 0) {
        std::fprintf(stderr, "the demonstration token could not be stored (token manager error %d)\n", result);
        return 1;
    }
    std::printf("stored demonstration token %s (AES-128 seed of FIPS-197 C.1, %d digits every %d s)\n",
                Demo::kDemoSerial, Demo::kDemoDigits, Demo::kDemoInterval);
    return 0;
}
