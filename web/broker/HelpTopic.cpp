/*
 * Maps a topic name to a page in the localised help folder and starts the desktop's opener on it.
 * The name is checked as text first, then the file it leads to is checked on disk, and
 * openHelpTopic starts nothing unless both checks pass.
 */
#include "HelpTopic.h"

#include "localisation/Localisation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace ZEL::Tavolix::Broker {
namespace {

// Longer than any file name the file system keeps.
constexpr qsizetype kLongestTopic = 255;

bool isPlainFileName(const QString& topic) {
    if (topic.isEmpty() || topic.size() > kLongestTopic || topic.startsWith(QLatin1Char('.'))) return false;
    for (const QChar c : topic) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'.' || u == u'_' || u == u'-';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

std::optional<QString> helpTopicPath(const QString& topic) {
    if (!isPlainFileName(topic)) return std::nullopt;
    QString helpDir = QLatin1String(kHelpFolder);
    localizedHelpPath(helpDir);
    // canonicalPath is empty when the folder does not exist. It also resolves links, which the
    // comparison below needs, since the target is resolved as well.
    const QString folder = QDir(applicationDirectory() + helpDir).canonicalPath();
    if (folder.isEmpty()) return std::nullopt;
    const QFileInfo page(folder + QLatin1Char('/') + topic.toLower());
    // A link in the folder may point anywhere: what counts is the file it reaches.
    const QString target = page.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile()) return std::nullopt;
    // A link to /etc/page has the parent /etc, which differs from the help folder, so it is turned
    // down; so is a target in a subfolder.
    if (QFileInfo(target).absolutePath() != folder) return std::nullopt;
    return target;
}

bool openHelpTopic(const QString& topic) {
    const std::optional<QString> page = helpTopicPath(topic);
    if (!page) return false;
    return QProcess::startDetached(QString::fromLatin1(kDesktopOpener), {*page});
}

}  // namespace ZEL::Tavolix::Broker
