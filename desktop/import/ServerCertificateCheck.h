#pragma once

// The desktop's side of a CT-KIP server whose certificate comes from an unknown authority.
// The question goes to the user before the library call, never from inside it: the library
// holds its lock for the whole exchange, and the GUI thread may be waiting for that lock.
// First the import worker checks the server's certificate on a handshake of its own; an
// unknown authority is put to the user on the GUI thread; the certificate the user accepts is
// then the one certificate the transport's prompt accepts, for that exchange only.

#include "osservice/HttpTransportSettings.h"

#include <QString>

namespace ZEL::Tavolix {

enum class ServerCertificateTrust { Trusted, UnknownAuthority, Failed };

// Checks the server of a CT-KIP URL with the provisioning transport's settings. For an
// unknown authority `certificate` holds the server's certificate (only one that would pass
// with its authority known is offered).
ServerCertificateTrust checkServerCertificate(const QString& url, OSService::ServerCertificate& certificate);

// Installs the prompt of the process's transport: it accepts exactly the approved certificate.
// The transport also asks, while an exchange runs, whether the imports were abandoned.
void installDesktopCertificatePrompt();
// From now on every running and later exchange of the imports ends at once (true: the
// application is closing and must not wait out a server that never answers), or runs again
// (false: a new import starts).
void abandonServerExchanges(bool abandon);
// The certificate the user accepted for the exchange about to run; `clear` when it has run.
void approveServerCertificate(const std::string& pem);
void clearApprovedServerCertificate();

// The question put to the user: the server, subject, issuer, validity and SHA-256 fingerprint.
QString describeServerCertificate(const OSService::ServerCertificate& certificate);

}  // namespace ZEL::Tavolix
