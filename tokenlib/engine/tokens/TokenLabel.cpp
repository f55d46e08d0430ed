#include "engine/tokens/TokenLabel.h"

namespace ZEL::Tavolix {
namespace {

// A byte that continues a UTF-8 character (10xxxxxx).
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

}  // namespace

QByteArray tokenLabelBytes(const QString& label) {
    QByteArray bytes = label.toUtf8();
    if (bytes.size() <= kTokenLabelBytes) return bytes;
    // bytes[end] is the first byte left out: when it continues a character, that character
    // goes whole.
    qsizetype end = kTokenLabelBytes;
    while (end > 0 && continuesCharacter(bytes[end])) --end;
    bytes.truncate(end);
    return bytes;
}

}  // namespace ZEL::Tavolix
