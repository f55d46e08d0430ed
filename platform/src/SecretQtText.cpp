#include "platform/SecretQtText.h"

#include "ZEL/SecretMemory.h"

namespace ZEL::Platform {
namespace {

// The characters up to the capacity: a text shortened in place keeps its old tail there.
template <class Text>
void wipeOwnCharacters(Text& text) noexcept {
    if (text.isDetached() && text.capacity() > 0) {
        // data() does not copy a text that has one holder.
        ZEL::secureWipe(text.data(), static_cast<std::size_t>(text.capacity()) * sizeof(*text.constData()));
    }
    text = Text();
}

}  // namespace

void secureWipeQt(QString& text) noexcept { wipeOwnCharacters(text); }

void secureWipeQt(QByteArray& bytes) noexcept { wipeOwnCharacters(bytes); }

}  // namespace ZEL::Platform
