#pragma once

// The result of one code calculation: the current and next codes with and without the PIN,
// and the seconds until the current code changes. Immutable; its texts are zeroed when it
// goes.

#include <QObject>
#include <QString>

namespace ZEL::Tavolix {

class Passcode : public QObject {
public:
    Passcode(const QString& passcode, const QString& nextPasscode, const QString& tokencode,
             const QString& nextTokencode, int secondsRemaining);
    ~Passcode() override;
    Passcode(const Passcode&) = delete;
    Passcode& operator=(const Passcode&) = delete;

    QString passcode() const { return m_passcode; }
    QString nextPasscode() const { return m_nextPasscode; }
    QString tokencode() const { return m_tokencode; }
    QString nextTokencode() const { return m_nextTokencode; }
    int secondsRemaining() const { return m_secondsRemaining; }

private:
    QString m_passcode;
    QString m_nextPasscode;
    QString m_tokencode;
    QString m_nextTokencode;
    int m_secondsRemaining;
};

// Overwrites the characters of the string's own copy with zeros (a shared copy held
// elsewhere is left to its holder).
void zeroQString(QString& text);

}  // namespace ZEL::Tavolix
