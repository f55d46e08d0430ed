/*
 * Makes test pictures as byte strings: QR codes come from the qrencode command, while JPEGs and
 * blank PNGs go through Qt's writer in encoded(). A step that fails throws std::runtime_error, so
 * a test never goes on with an empty or partial picture.
 */
#include "QrPictureSupport.h"

#include "harness/Process.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <stdexcept>

namespace zel::test {

// The "-o -" arguments send the PNG to standard output, which is where r.out comes from.
std::string qrencodePng(const std::string& text, int scale) {
    // The text goes on standard input, so no secret of it stands on a command line.
    const ProcessResult r = runProcess({"qrencode", "-t", "PNG", "-s", std::to_string(scale), "-o", "-"}, text);
    if (r.exitCode != 0 || r.out.empty()) throw std::runtime_error("qrencode failed: " + r.err);
    return r.out;
}

namespace {

std::string encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality))
        throw std::runtime_error(std::string("Qt could not write a ") + format);
    return bytes.toStdString();
}

}  // namespace

std::string jpegOfPicture(const std::string& png, int quality) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size())))
        throw std::runtime_error("Qt could not read the picture");
    return encoded(image.convertToFormat(QImage::Format_RGB32), "JPEG", quality);
}

std::string blankPng(int width, int height) {
    // A new QImage has uninitialised pixels, so the fill is what makes it blank.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Quality -1 selects Qt's default setting.
    return encoded(image, "PNG", -1);
}

}  // namespace zel::test
