// A second process that puts one token into the software-token store of the settings it
// sees: the translation tests watch its write reach their own process.

#include "DemoStore.h"

#include <cstdio>

using namespace ZEL::Tavolix;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SERIAL\n", argv[0]);
        return 2;
    }
    Demo::TokenToStore wanted;
    wanted.serial = QString::fromLatin1(argv[1]);
    wanted.label = QStringLiteral("from another process");
    const int result = Demo::importIntoStore({{wanted.serial, Demo::makeToken(wanted)}});
    if (result != 0) std::fprintf(stderr, "the token could not be stored (token manager error %d)\n", result);
    return result == 0 ? 0 : 1;
}
