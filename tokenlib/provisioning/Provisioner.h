#pragma once

// The front door through which tokens enter a device: a token batch file (a path ending in
// ".tvtid"), a CT-KIP provisioning server ("http://" or "https://"), or standard HOTP and TOTP
// tokens (an otpauth link, or a file holding a text of links or a QR picture). The constructor
// tells them apart and checks the source; provision runs the strategy chosen. Failures are
// ProvisionerException codes (StandardSourceError with a message for standard sources).

#include "engine/manager/Provisioning.h"
#include "platform/SecretQtText.h"
#include "provisioning/ProvisionerDelegate.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

// A source named like a token file: ".tvtid", ".db" or ".tvt" at its end, in any case.
bool isTokenFileName(const QString& source);
// A source that is a server's address: "http://" or "https://", in lower case.
bool isHttpUrl(const QString& source);
// A source that may hold standard tokens: a link, or a file named neither like a token file
// nor like an address (what it holds decides).
bool mayBeStandardSource(const QString& source);

class Provisioner : public IProvisioner {
public:
    // Throws ProvisionerException: 4 a token file that does not exist; 7 a token-file name
    // not ending in ".tvtid", or no strategy; 3 a file that cannot be read or is empty; 5 a
    // file whose first line lacks "xml", or a source that is neither a file nor an address
    // (nor a link, a picture or a text of links: then a StandardSourceError saying why).
    Provisioner(const QString& source, const QString& password, const OtpAlgorithmType& algorithm,
                std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device);

    // kProvisionerFileSource, kProvisionerCtkipSource or kProvisionerStandardSource.
    int status() const override { return m_mode; }
    ProvisionedTokens provision() override;

private:
    std::unique_ptr<ProvisionerDelegate> m_delegate;
    int m_mode = kProvisionerCtkipSource;
    QString m_source;
    ZEL::Platform::SecretQString m_password;  // the file password or the activation code
    OtpAlgorithmType m_algorithm;
    std::shared_ptr<KelbinTokenManager> m_tokenManager;
    QUuid m_device;
};

}  // namespace ZEL::Tavolix
