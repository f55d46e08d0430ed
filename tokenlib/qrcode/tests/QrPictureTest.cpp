// Pictures of QR codes judged and decoded: codes drawn by qrencode (PNG) and written again by
// Qt (JPEG) give back their text; the header's size is the one Qt reads; and every picture
// that gives no code is refused with a message that names why, the too large ones before a
// pixel is decoded.

#include "qrcode/PictureHeader.h"
#include "qrcode/QrPicture.h"

#include "QrPictureSupport.h"
#include "harness/Process.h"

#include <QImage>

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

using namespace ZEL::Tavolix;
using zel::test::blankPng;
using zel::test::jpegOfPicture;
using zel::test::qrencodePng;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string decoded(const std::string& picture) {
    const ZEL::SecretBytes text = readQrPicture(bytesOf(picture));
    return std::string(text.begin(), text.end());
}

// The message readQrPicture refuses the picture with, or "" when it decodes.
std::string refusal(const std::string& picture) {
    try {
        static_cast<void>(readQrPicture(bytesOf(picture)));
        return "";
    } catch (const QrPictureError& e) {
        return e.what();
    }
}

// A PNG of the given size made by Python's zlib and struct alone: one grey channel of zeros,
// every chunk with its CRC, so only its size can be held against it.
std::string pythonPng(std::uint32_t width, std::uint32_t height) {
    const std::string script = R"(
import struct, sys, zlib
w, h = int(sys.argv[1]), int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
c = zlib.compressobj(9)
row = b"\x00" * (w + 1)
body = b"".join(c.compress(row) for _ in range(h)) + c.flush()
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                        chunk(b"IDAT", body) + chunk(b"IEND", b""))
)";
    const zel::test::ProcessResult r =
        zel::test::runProcess({zel::test::kSystemPython, "-c", script, std::to_string(width), std::to_string(height)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A JPEG made of its markers alone: start, a baseline frame of the given size, a scan, end.
std::string jpegMarkers(std::uint16_t width, std::uint16_t height) {
    std::string s = "\xff\xd8";
    s += std::string("\xff\xc0\x00\x0b\x08", 5) + char(height >> 8) + char(height & 0xff) + char(width >> 8) +
         char(width & 0xff) + std::string("\x01\x01\x11\x00", 4);
    s += std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    s += std::string("\x00\x00\xff\xd9", 4);
    return s;
}

const char* const kTexts[] = {
    "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example",
    "otpauth://hotp/Bank%20Co:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=7&algorithm=SHA512&digits=8",
    "otpauth-migration://"
    "offline?data=CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZXhhbXBsZS5jb20aB0V4YW1wbGUgASgBMAIQARgBIAA%3D",
};

TEST(QrPicture, CodesDrawnByQrencodeComeBackFromPngAndJpeg) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const std::string png = qrencodePng(text);
        EXPECT_EQ(pictureKindOf(bytesOf(png)), PictureKind::Png);
        EXPECT_EQ(decoded(png), text);
        const std::string jpeg = jpegOfPicture(png);
        EXPECT_EQ(pictureKindOf(bytesOf(jpeg)), PictureKind::Jpeg);
        EXPECT_EQ(decoded(jpeg), text);
        EXPECT_EQ(decoded(qrencodePng(text, 12)), text);  // a larger drawing of the same code
    }
}

TEST(QrPicture, TheHeaderStatesTheSizeQtReads) {
    const std::string png = qrencodePng(kTexts[0], 5);
    for (const std::string& picture : {png, jpegOfPicture(png)}) {
        PictureHeader header;
        ASSERT_EQ(readPictureHeader(bytesOf(picture), header), PictureHeaderStatus::Ok);
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(picture.data()), int(picture.size())));
        EXPECT_EQ(header.width, std::uint32_t(image.width()));
        EXPECT_EQ(header.height, std::uint32_t(image.height()));
    }
    PictureHeader header;
    ASSERT_EQ(readPictureHeader(bytesOf(pythonPng(7, 3)), header), PictureHeaderStatus::Ok);
    EXPECT_EQ(header.width, 7u);
    EXPECT_EQ(header.height, 3u);
}

TEST(QrPicture, PicturesThatGiveNoCodeAreRefusedWithTheirReason) {
    const std::string png = qrencodePng(kTexts[0]);
    const std::string jpeg = jpegOfPicture(png);
    std::string headerSecond = png;
    headerSecond.replace(12, 4, "tEXt");  // the first chunk is no longer the header
    const struct {
        const char* name;
        std::string picture;
        const char* message;
    } cases[] = {
        {"empty", "", "not a PNG or JPEG"},
        {"text", "otpauth://totp/a?secret=JBSWY3DP\n", "not a PNG or JPEG"},
        {"a GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "not a PNG or JPEG"},
        {"a PNG signature alone", png.substr(0, 8), "cut short"},
        {"a PNG cut in its data", png.substr(0, png.size() / 2), "cut short"},
        {"a PNG without its end chunk", png.substr(0, png.size() - 12), "cut short"},
        {"a JPEG cut in its data", jpeg.substr(0, jpeg.size() - 40), "cut short"},
        {"a JPEG cut in its header", jpeg.substr(0, 30), "cut short"},
        {"a PNG whose first chunk is not its header", headerSecond, "damaged"},
        {"a JPEG scan before any frame", std::string("\xff\xd8\xff\xda\x00\x02\xff\xd9", 8), "damaged"},
        {"a PNG of 48 megapixels", pythonPng(8000, 6000), "larger than 40 megapixels"},
        {"a JPEG of 48 megapixels", jpegMarkers(8000, 6000), "larger than 40 megapixels"},
        {"a PNG of 40,000,001 pixels", pythonPng(40000001, 1), "larger than 40 megapixels"},
        {"a PNG without a code", blankPng(200, 120), "no QR code"},
        {"a JPEG without a code", jpegOfPicture(blankPng(200, 120)), "no QR code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = refusal(c.picture);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
