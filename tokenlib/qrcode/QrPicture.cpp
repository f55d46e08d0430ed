/*
 * Turns the bytes of a PNG or JPEG into the bytes of the QR code it shows, in stages that throw
 * QrPictureError when they fail. The stated size is checked first, so an oversized picture is
 * refused before Qt decodes it; Qt then decodes the pixels, they are turned grey, and ZXing
 * searches them. The decoded and the grey image each get a guard that wipes the pixels on a throw
 * as well as on a return.
 */
#include "qrcode/QrPicture.h"

#include "qrcode/PictureHeader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <climits>

namespace ZEL::Tavolix {
namespace {

// Overwrites the pixels of a picture that showed a secret; a shared copy is detached first,
// so the one wiped is the one this holder owns.
void wipePixels(QImage& image) {
    if (image.isNull()) return;
    ZEL::secureWipe(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
}

// Wipes the image it guards on every way out.
class PixelsWiped {
public:
    explicit PixelsWiped(QImage& image) : m_image(image) {}
    ~PixelsWiped() { wipePixels(m_image); }
    PixelsWiped(const PixelsWiped&) = delete;
    PixelsWiped& operator=(const PixelsWiped&) = delete;

private:
    QImage& m_image;
};

void checkHeader(std::span<const std::uint8_t> picture) {
    PictureHeader header;
    switch (readPictureHeader(picture, header)) {
    case PictureHeaderStatus::Ok: break;
    case PictureHeaderStatus::NotAPicture: throw QrPictureError("The file is not a PNG or JPEG picture.");
    case PictureHeaderStatus::Truncated: throw QrPictureError("The picture is cut short.");
    case PictureHeaderStatus::Damaged: throw QrPictureError("The picture is damaged.");
    }
    // Exactly 40,000,000 pixels still pass; 8000 x 6000 gives 48,000,000 and is refused. The
    // product is taken in 64 bits, so two long sides cannot wrap round to a small count.
    if (header.pixels() > kMostQrPicturePixels) throw QrPictureError("The picture is larger than 40 megapixels.");
}

QImage decodePixels(std::span<const std::uint8_t> picture) {
    if (picture.size() > static_cast<std::size_t>(INT_MAX)) throw QrPictureError("The picture is too large.");
    // The reader works on the caller's bytes in place: no copy of them is left to wipe.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data()), static_cast<qsizetype>(picture.size()));
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly)) throw QrPictureError("The picture cannot be read.");
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    // Qt's own reading of the size is held to the same limit. An invalid size means Qt cannot tell
    // it before decoding, and then only the limit in checkHeader has been applied.
    const QSize size = reader.size();
    if (size.isValid() &&
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > kMostQrPicturePixels)
        throw QrPictureError("The picture is larger than 40 megapixels.");
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        // A failed read can leave part of a picture behind, and no guard holds this image yet.
        wipePixels(image);
        throw QrPictureError("The picture cannot be decoded.");
    }
    return image;
}

}  // namespace

ZEL::SecretBytes readQrPicture(std::span<const std::uint8_t> picture) {
    checkHeader(picture);
    QImage decoded = decodePixels(picture);
    // Declared after its image, so it is destroyed first and its reference still holds. Should the
    // conversion share pixels, grey is gone before this guard runs, and decoded is wiped in place.
    PixelsWiped decodedWiped(decoded);
    QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    PixelsWiped greyWiped(grey);
    if (grey.isNull()) throw QrPictureError("The picture cannot be decoded.");

    // The view borrows the pixels of grey. Qt pads rows to a multiple of four bytes, so the row
    // length is passed too: 29 grey pixels take 32 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) throw QrPictureError("The picture holds no QR code.");
    const ZXing::ByteArray& content = result.bytes();
    ZEL::SecretBytes text(content.begin(), content.end());
    // Wiped only now, because text had to take its own copy first.
    ZEL::secureWipe(const_cast<std::uint8_t*>(content.data()), content.size());
    return text;
}

}  // namespace ZEL::Tavolix
