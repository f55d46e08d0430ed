/*
 * Stands in for the real import of tokens in tests. The factory notes what it was asked for and
 * makes a provisioner, whose constructor sorts the source into an https exchange or a token file
 * and throws for a file it refuses; provision() then delivers the tokens. Files come from
 * writeTokenFile, and makeFileToken turns each entry into a token. Token passwords stay in the
 * factory's tokenPasswords map, filled while a file is read and later checked and changed by the
 * password objects, so the factory must outlive everything it makes.
 */
#include "TestProvisioner.h"

#include "plugin/ZtpQString.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstring>
#include <fstream>

namespace zel::test {

using namespace ZEL::Tavolix;

namespace {

inline constexpr const char* kCtkipScheme = "https://";
inline constexpr const char* kTokenFileSuffix = ".tvtid";

class Provisioner final : public IProvisioner {
public:
    // Only a file source is checked here; an https source returns before anything is opened. The
    // order of the checks decides the error: a missing "a.txt" gives kProvisionerNoSuchFile, an
    // existing one kProvisionerNoDelegate.
    Provisioner(TestProvisionerFactory& factory, QString source, QString password,
                std::shared_ptr<KelbinTokenManager> manager, QUuid device)
        : m_factory(factory),
          m_source(std::move(source)),
          m_password(std::move(password)),
          m_manager(std::move(manager)),
          m_device(device) {
        if (m_source.startsWith(QLatin1String(kCtkipScheme))) {
            m_status = kProvisionerCtkipSource;
            return;
        }
        const QFileInfo file(m_source);
        if (!file.exists()) throw ProvisionerException(kProvisionerNoSuchFile);
        if (!m_source.endsWith(QLatin1String(kTokenFileSuffix), Qt::CaseInsensitive)) {
            throw ProvisionerException(kProvisionerNoDelegate);
        }
        QFile in(m_source);
        if (!in.open(QIODevice::ReadOnly)) throw ProvisionerException(kProvisionerUnreadable);
        // An empty file or a blank first line counts as unreadable, while a line of other text
        // such as "hello" counts as not XML. The declaration written by writeTokenFile passes.
        const QByteArray firstLine = in.readLine().trimmed();
        if (firstLine.isEmpty()) throw ProvisionerException(kProvisionerUnreadable);
        if (!firstLine.contains("xml")) throw ProvisionerException(kProvisionerNotXml);
        m_status = kProvisionerFileSource;
    }

    int status() const override { return m_status; }

    // A failure set by the test comes first, for both kinds of source, so nothing is stored or
    // read.
    ProvisionedTokens provision() override {
        if (m_factory.failProvision) throw ProvisionerException(*m_factory.failProvision);
        return m_status == kProvisionerCtkipSource ? exchange() : readFile();
    }

private:
    // The token reaches the caller through the manager's store alone: the returned map is empty
    // even when one was imported. No password is recorded for it in tokenPasswords.
    ProvisionedTokens exchange() {
        if (m_factory.ctkipToken) {
            ProvisionedTokens stored{{QString::fromStdString(m_factory.ctkipToken->serial),
                                      makeFileToken(*m_factory.ctkipToken)}};
            // The caller's checks read the store, as a real exchange's caller would.
            static_cast<void>(m_manager->importTokens(stored, m_device));
        }
        return {};
    }

    ProvisionedTokens readFile() {
        QFile in(m_source);
        if (!in.open(QIODevice::ReadOnly)) throw ProvisionerException(kProvisionerUnreadable);
        QXmlStreamReader xml(&in);
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("TokenFile")) {
            throw ProvisionerException(kProvisionerUnreadable);
        }
        // Checked before any token is read, so a wrong password leaves tokenPasswords untouched. A
        // missing attribute reads as empty and matches an empty password.
        if (xml.attributes().value("password").toString() != m_password) {
            throw ProvisionerException(kProvisionerWrongPassword);
        }
        ProvisionedTokens tokens;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Token")) {
                const auto attributes = xml.attributes();
                FileToken read;
                read.serial = attributes.value("serial").toString().toStdString();
                read.deathDate = attributes.value("death").toString().toStdString();
                read.password = attributes.value("password").toString().toStdString();
                read.binding = attributes.value("binding").toString().toStdString();
                const QString serial = QString::fromStdString(read.serial);
                tokens.insert(serial, makeFileToken(read));
                m_factory.tokenPasswords.insert(serial, QString::fromStdString(read.password));
            }
            // Moves past the end of this element. Without it the next readNextStartElement would
            // meet that end tag, return false and stop the loop after the first token.
            xml.skipCurrentElement();
        }
        // The loop ends in the same way at the closing tag and at malformed XML; only this tells
        // them apart. The tokens read so far are then dropped, but their passwords stay in the
        // factory.
        if (xml.hasError()) throw ProvisionerException(kProvisionerUnreadable);
        return tokens;
    }

    TestProvisionerFactory& m_factory;
    QString m_source;
    QString m_password;
    std::shared_ptr<KelbinTokenManager> m_manager;
    QUuid m_device;
    int m_status = kProvisionerFileSource;
};

class TokenPassword final : public ITokenDatabasePassword {
public:
    TokenPassword(TestProvisionerFactory& factory, QString serial) : m_factory(factory), m_serial(std::move(serial)) {}

    bool changePassword(const QString& oldPassword, const QString& newPassword) override {
        // Counts every attempt, refused ones included.
        ++m_factory.passwordChecks;
        // The contains test matters for an unknown serial: value() would give an empty string,
        // which an empty old password would match.
        if (!m_factory.tokenPasswords.contains(m_serial) || m_factory.tokenPasswords.value(m_serial) != oldPassword) {
            return false;
        }
        m_factory.tokenPasswords.insert(m_serial, newPassword);
        return true;
    }

private:
    TestProvisionerFactory& m_factory;
    QString m_serial;
};

ZtpBytes bytesOf(const std::string& text) { return ZtpBytes::fromQString(QString::fromStdString(text)); }

}  // namespace

// Replaces a file already at the path. Each token is one empty element whose attribute names are
// those readFile looks up.
void writeTokenFile(const std::filesystem::path& path, const std::string& filePassword,
                    const std::vector<FileToken>& tokens) {
    std::ofstream out(path, std::ios::trunc);
    out << "<?xml version=\"1.0\"?>\n<TokenFile password=\"" << filePassword << "\">\n";
    for (const FileToken& t : tokens) {
        out << "  <Token serial=\"" << t.serial << "\" death=\"" << t.deathDate << "\" password=\"" << t.password
            << "\" binding=\"" << t.binding << "\"/>\n";
    }
    out << "</TokenFile>\n";
}

// Serial, death date and binding come from the entry; interval, digits, algorithm and seed are the
// same for every token. The entry's password is not put into the token.
std::shared_ptr<Token> makeFileToken(const FileToken& read) {
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(bytesOf(read.serial));
    attributes->setLabel(bytesOf("imported " + read.serial));
    attributes->setInterval(60);
    attributes->setDigits(8);
    attributes->setAlgorithmType(kOtpAlgorithmAesTime);
    ZtpCompactDate death;
    // Copies at most the size of the field, so a longer date is cut and an empty one copies
    // nothing.
    std::memcpy(death.text, read.deathDate.data(), std::min(read.deathDate.size(), sizeof death.text));
    attributes->setDeathDate(death);
    attributes->setExtendedAttributes(bytesOf("<DeviceSerialNumber>" + read.binding + "</DeviceSerialNumber>"));
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    const unsigned char seed[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    token->setSeed(ZtpBytes(seed, sizeof seed));
    return token;
}

std::unique_ptr<IProvisioner> TestProvisionerFactory::createProvisioner(const QString& source, const QString& password,
                                                                        const OtpAlgorithmType& algorithms,
                                                                        std::shared_ptr<KelbinTokenManager> manager,
                                                                        const QUuid& device) {
    // The request is recorded before anything can throw, so a test can inspect it after a failure
    // too, and the count includes failed attempts.
    ++provisionersMade;
    lastSource = source;
    lastPassword = password;
    lastAlgorithms = algorithms;
    lastDevice = device;
    if (failMaking) throw ProvisionerException(*failMaking);
    return std::make_unique<Provisioner>(*this, source, password, std::move(manager), device);
}

std::unique_ptr<ITokenDatabasePassword> TestProvisionerFactory::createTokenPassword(std::shared_ptr<Token> token) {
    // A null token gives an empty serial, so changePassword refuses unless tokenPasswords has an
    // entry under the empty string.
    const QString serial = token ? ztpToQString(token->serialNumber()) : QString();
    return std::make_unique<TokenPassword>(*this, serial);
}

}  // namespace zel::test
