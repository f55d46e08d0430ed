#pragma once

// A token's label as every session keeps it: its UTF-8 bytes, at most kTokenLabelBytes of
// them. The public API refuses anything longer, so the store keeps what the API accepts;
// a longer label from elsewhere is cut before the first character that does not fit whole,
// never inside one.

#include <QByteArray>
#include <QString>

namespace ZEL::Tavolix {

inline constexpr qsizetype kTokenLabelBytes = 255;

QByteArray tokenLabelBytes(const QString& label);

}  // namespace ZEL::Tavolix
