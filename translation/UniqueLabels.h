#pragma once

// Labels that tell the tokens of a list apart. For each record in turn: an empty label
// becomes the serial number; every later record with exactly the same label is renamed
// "label (2)", "label (3)", ... in record order, and when there was any, the record itself
// becomes "label (1)". A renamed record takes part with its new label when its turn comes.
// Labels are written as UTF-8, cut to 255 bytes on a character boundary.

#include "kelbin32/Kelbin32.h"

#include <vector>

namespace ZEL::Tavolix::Translation {

void makeLabelsUnique(std::vector<tagTOKENEXTENDEDINFO>& records);

}  // namespace ZEL::Tavolix::Translation
