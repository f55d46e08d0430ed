/*
 * Reads a standard token source in two stages. First the source text or the file's bytes are
 * captured with a kind that says how to read them; later standardOffers follows that kind,
 * decoding a picture's QR code to text before the link parser sees it. The parsers' own exceptions
 * are turned into StandardSourceError on the way, with their messages kept. Contents stay in
 * SecretBytes from one stage to the next.
 */
#include "provisioning/StandardSource.h"

#include "otpauth/OtpauthLinks.h"
#include "qrcode/QrPicture.h"
#include "qrcode/PictureHeader.h"
#include "platform/SecretQtText.h"
#include "tokenfile/TknFileImage.h"

#include <QFile>

#include <string_view>

namespace ZEL::Tavolix {
namespace {

// The view borrows the bytes, so it must not outlive `bytes` or be used after they change.
std::string_view textOf(const ZEL::SecretBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Being noreturn lets the switch in standardFileSource call it in one case after another without a
// break.
[[noreturn]] void refuseFile(const char* why) { throw StandardSourceError(kProvisionerNotXml, why); }

std::vector<StandardTokenOffer> offersOfText(std::string_view text) {
    try {
        return readOtpauthText(text);
    } catch (const OtpauthError& e) {
        throw StandardSourceError(kProvisionerBadStandardSource, e.what());
    }
}

std::vector<StandardTokenOffer> offersOfPicture(const ZEL::SecretBytes& picture) {
    // Declared outside the try because the link check and the parser below still view its bytes.
    ZEL::SecretBytes code;
    try {
        code = readQrPicture(picture);
    } catch (const QrPictureError& e) {
        throw StandardSourceError(kProvisionerBadStandardSource, e.what());
    }
    // A QR code can carry any text, so this is checked here, where the message can still speak of
    // the picture.
    if (!isOtpauthLink(textOf(code)))
        throw StandardSourceError(kProvisionerBadStandardSource, "The picture's QR code holds no otpauth link.");
    return offersOfText(textOf(code));
}

}  // namespace

std::optional<StandardSource> standardLinkSource(const QString& source) {
    // `text` points into this buffer, so it must live until the content has been assigned.
    const ZEL::Platform::SecretQByteArray utf8 = source.toUtf8();
    const std::string_view text(utf8.text().constData(), static_cast<std::size_t>(utf8.text().size()));
    if (!isOtpauthLink(text)) return std::nullopt;
    StandardSource link;
    link.kind = StandardSourceKind::Link;
    link.content.assign(text.begin(), text.end());
    return link;
}

StandardSource standardFileSource(const QString& path) {
    if (path.isEmpty()) refuseFile("This is neither a link, a server's address nor a file.");
    StandardSource file;
    // Only Read leaves the switch; the other cases listed throw with a reason of their own.
    switch (TknReadRegularFile(QFile::encodeName(path).constData(), kMostStandardSourceFileBytes, file.content)) {
    case TknFileRead::Read: break;
    case TknFileRead::Missing: refuseFile("This is neither a link, a server's address nor a file.");
    case TknFileRead::NotRegular: refuseFile("The file is not a regular file.");
    case TknFileRead::TooLarge: refuseFile("The file is larger than 16 MiB.");
    case TknFileRead::Failed: refuseFile("The file cannot be read.");
    }
    // The content decides the kind, with picture signatures tried before the link check.
    if (pictureKindOf(file.content) != PictureKind::None) {
        file.kind = StandardSourceKind::Picture;
    } else if (isOtpauthLink(textOf(file.content))) {
        file.kind = StandardSourceKind::LinkText;
    } else {
        refuseFile("The file is no token file, picture or text of otpauth links.");
    }
    return file;
}

std::vector<StandardTokenOffer> standardOffers(const StandardSource& source) {
    // A single link and a text of links both go through the same text parser.
    if (source.kind == StandardSourceKind::Picture) return offersOfPicture(source.content);
    return offersOfText(textOf(source.content));
}

}  // namespace ZEL::Tavolix
