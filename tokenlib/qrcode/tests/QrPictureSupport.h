#pragma once

// Pictures of QR codes for the tests of every module, made by programs nobody here wrote: the
// `qrencode` command draws the PNG, and Qt's own JPEG writer turns it into a JPEG. A test that
// needs them fails when `qrencode` is missing.

#include <filesystem>
#include <string>

namespace zel::test {

// The PNG bytes `qrencode` draws for `text` (module size `scale`).
std::string qrencodePng(const std::string& text, int scale = 4);

// A JPEG of the PNG bytes, written by Qt at the given quality.
std::string jpegOfPicture(const std::string& png, int quality = 95);

// A plain white PNG of the given size, without any code.
std::string blankPng(int width, int height);

}  // namespace zel::test
