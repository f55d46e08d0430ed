#pragma once

// Passwords, PINs and passcodes that travel as Qt text (a dialog's line edit, a session's
// PIN, a code handed to a caller), held so that their characters are wiped on every exit.
// The byte and standard-string holders are in ZEL/SecretMemory.h; these are their Qt twins,
// here because the toolkit below knows nothing of Qt.
//
// Qt's texts are shared on copy. A text still shared with another holder (a copy kept
// elsewhere, a line edit's own text) is not touched: detaching would only make a new copy and
// wipe that, so the last holder wipes the shared characters when it lets go. Qt grows a text
// by reallocating in place, so build a secret at its full size rather than by appending.

#include <QByteArray>
#include <QString>

#include <utility>

namespace ZEL::Platform {

// Wipes the characters (its whole capacity) when this is their only holder, then empties it.
void secureWipeQt(QString& text) noexcept;
void secureWipeQt(QByteArray& bytes) noexcept;

// A QString or QByteArray that wipes itself on destruction, clear and assignment. It reads as
// the text it holds, so it passes where a `const QString&` is asked for.
template <class Text>
class SecretQtText {
public:
    SecretQtText() = default;
    SecretQtText(Text text) noexcept : m_text(std::move(text)) {}
    SecretQtText(const SecretQtText&) = default;  // shares: the last holder wipes
    SecretQtText(SecretQtText&&) noexcept = default;
    SecretQtText& operator=(SecretQtText other) noexcept {
        secureWipeQt(m_text);
        m_text.swap(other.m_text);
        return *this;
    }
    ~SecretQtText() { secureWipeQt(m_text); }

    void clear() noexcept { secureWipeQt(m_text); }

    [[nodiscard]] const Text& text() const noexcept { return m_text; }
    // For writing characters in place (a text of one holder is not copied by that).
    [[nodiscard]] Text& text() noexcept { return m_text; }
    operator const Text&() const noexcept { return m_text; }
    [[nodiscard]] bool isEmpty() const noexcept { return m_text.isEmpty(); }
    [[nodiscard]] qsizetype size() const noexcept { return m_text.size(); }

private:
    Text m_text;
};

using SecretQString = SecretQtText<QString>;
using SecretQByteArray = SecretQtText<QByteArray>;

}  // namespace ZEL::Platform
