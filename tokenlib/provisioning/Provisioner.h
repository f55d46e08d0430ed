#pragma once

// The front door through which tokens enter a device: a token batch file (a path ending in
// ".tvtid") or a CT-KIP provisioning server ("http://" or "https://"). The constructor tells
// the two apart and checks the source; provision runs the strategy chosen. Failures are
// ProvisionerException codes.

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

class Provisioner : public IProvisioner {
public:
    // Throws ProvisionerException: 4 a token file that does not exist; 7 a token-file name
    // not ending in ".tvtid", or no strategy; 3 a file that cannot be read or is empty; 5 a
    // file whose first line lacks "xml", or a source that is neither a file nor an address.
    Provisioner(const QString& source, const QString& password, const OtpAlgorithmType& algorithm,
                std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device);

    // kProvisionerFileSource or kProvisionerCtkipSource.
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
