// orwella leaves no copy of a passcode behind when it looks at the block: the next-code export
// compares the delivered and the next passcode in place. Every block the program frees while
// the export runs is searched for either passcode as Qt would hold it (UTF-16) and as the
// block holds it (8-bit).

#include "context/TvuiContext.h"
#include "harness/ReleaseWatch.h"

#include <QString>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <cstring>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

using ContextCall = int (*)(TvuiContext*);

constexpr const char* kDelivered = "7351192046";
constexpr const char* kNext = "6482039175";

// The secret's characters as a QString keeps them.
std::string utf16Of(const char* text) {
    const QString wide = QString::fromLatin1(text);
    return std::string(reinterpret_cast<const char*>(wide.constData()), static_cast<std::size_t>(wide.size()) * 2);
}

TEST(OrwellaWipe, TheNextCodeExportComparesThePasscodesWithoutCopies) {
    void* library = ::dlopen(ORWELLA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto next = reinterpret_cast<ContextCall>(::dlsym(library, "TVUI_Next"));
    ASSERT_NE(next, nullptr);
    for (const char* secret : {kDelivered, kNext}) {
        for (const std::string& stored : {utf16Of(secret), std::string(secret)}) {
            SCOPED_TRACE(std::string(secret) + (stored.size() > std::strlen(secret) ? " as UTF-16" : " as 8-bit"));
            TvuiContext context{};
            context.entryKind = kEntrySoftToken;
            writeContextText(context.passcode, kDelivered);
            writeContextText(context.nextPasscode, kNext);
            int result = 0;
            std::size_t holding = 0;
            {
                const ReleaseWatch watch(stored);
                // A next passcode is there already: it is delivered, nothing is fetched.
                result = next(&context);
                holding = watch.releasedHoldingSecret();
            }
            EXPECT_EQ(result, 1);
            EXPECT_EQ(std::string(contextText(context.passcode)), kNext);
            EXPECT_EQ(holding, 0u) << "a copy of a passcode was freed unwiped";
        }
    }
}

}  // namespace
}  // namespace zel::test
