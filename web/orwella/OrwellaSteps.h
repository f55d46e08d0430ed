#pragma once

// The steps the web-authentication exports share: the Qt start-up, the site rule, the error
// box, and the codes written into the context block.

#include "context/TvuiContext.h"
#include "translation/TranslationPasscodeInfo.h"

#include <QString>

class QWidget;

namespace ZEL::Tavolix {

inline constexpr int kWebAccepted = 1;
inline constexpr int kWebCancelled = 2;
inline constexpr int kWebError = 3;

// Uses the process's QApplication, or makes one (one argument: the program name), and gives
// it the translation, the style, the style sheet and the window icon of the web dialogs.
void ensureQtApplication();

// 1 when the page may have the token's codes: the token names no site, or "*", or a site
// the page's address matches; else 3.
[[nodiscard]] int isSiteAuthorized(const QString& pageUrl, const QString& extendedAttributes);

// The critical error box: the library failed, or no passcode could be had.
void showWebError(QWidget* parent, bool libraryFailed);

// The site rule for the context's software token before a code of it is handed out: 1, or 3
// after the refusal box (or without a box when the token is not known at all).
[[nodiscard]] int checkSiteOfContextToken(TvuiContext* context, QWidget* parent);

// The code's passcode and tokencode into `passcode` and `tokencode`, then the same into the
// next fields: the next passcode has not been fetched yet.
void writeDeliveredCode(TvuiContext* context, const TranslationPasscodeInfo& code);
// The code into the next fields only.
void writeNextCode(TvuiContext* context, const TranslationPasscodeInfo& code);

}  // namespace ZEL::Tavolix
