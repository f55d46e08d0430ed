#pragma once

// The result of one code calculation: the current and next codes with and without the PIN,
// and the seconds until the current code changes. Immutable; its texts are wiped when it
// goes (a copy handed out is wiped by its last holder).

#include "platform/SecretQtText.h"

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

    QString passcode() const { return m_passcode.text(); }
    QString nextPasscode() const { return m_nextPasscode.text(); }
    QString tokencode() const { return m_tokencode.text(); }
    QString nextTokencode() const { return m_nextTokencode.text(); }
    int secondsRemaining() const { return m_secondsRemaining; }

private:
    ZEL::Platform::SecretQString m_passcode;
    ZEL::Platform::SecretQString m_nextPasscode;
    ZEL::Platform::SecretQString m_tokencode;
    ZEL::Platform::SecretQString m_nextTokencode;
    int m_secondsRemaining;
};

}  // namespace ZEL::Tavolix
