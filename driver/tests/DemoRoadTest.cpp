// The first command's road without a display, as a user without one meets it: the road script
// in a folder of the test's own, the desktop on a virtual X server with the driver answering.
// The code it prints is the demonstration token's code by the store's second implementation
// and by the public C API over the store the road left; the picture of the passcode window
// has the skin's outline and the code drawn in the code field's colour.

#include "DemoStore.h"
#include "StoreCodeOracle.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <set>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr int kRoadMs = 170000;
// The code field of the passcode window, in window coordinates, and its text colour.
const QRect kCodeField(14, 58, 202, 38);
const QColor kCodeColour(36, 91, 109);
// Enough pixels of the code colour for digits, not a stray one.
constexpr int kLeastCodePixels = 40;
// Share of the skin's pixels that must agree with the picture: the skin's own anti-aliased
// rim may go either way.
constexpr double kAgreement = 0.97;

struct Road {
    int exitCode = -1;
    QStringList lines;
    QString errors;
    std::time_t started = 0;
    std::time_t ended = 0;

    QString first(const QString& prefix) const {
        for (const QString& line : lines)
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        return {};
    }
    std::string told() const { return (lines.join('\n') + "\n--- stderr ---\n" + errors).toStdString(); }
};

Road runRoad(const QString& keep) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    Road road;
    road.started = std::time(nullptr);
    process.start(RUN_DESKTOP_DEMO, {BUILD_FOLDER, "--keep", keep});
    if (!process.waitForFinished(kRoadMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the road did not end";
    }
    road.ended = std::time(nullptr);
    road.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    road.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    road.errors = QString::fromUtf8(process.readAllStandardError());
    return road;
}

// The oracle's current codes over a span of time: one per interval it touches.
std::set<QString> oracleCodes(std::time_t from, std::time_t to) {
    std::set<QString> codes;
    for (std::time_t t = from; t <= to + Demo::kDemoInterval; t += Demo::kDemoInterval) {
        const std::time_t at = std::min(t, to);
        codes.insert(storeCodeOracle(Demo::kDemoSerial, Demo::kDemoInterval, Demo::kDemoDigits, at).current);
        if (at == to) break;
    }
    return codes;
}

// The store's current code through the public C API, with the oracle's code at the same
// interval.
std::pair<QString, QString> apiAndOracleCode() {
    INT handle = 0;
    EXPECT_TRUE(OpenTokenService(&handle));
    std::pair<QString, QString> codes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char tokencode[KELBIN32_CODE_BUFFER] = {};
        INT seconds = 0;
        const std::time_t before = std::time(nullptr);
        EXPECT_TRUE(GetCurrentCode(handle, Demo::kDemoSerial, "", &seconds, passcode, tokencode));
        const std::time_t after = std::time(nullptr);
        if (before / Demo::kDemoInterval != after / Demo::kDemoInterval) continue;
        codes = {QString::fromLatin1(tokencode),
                 storeCodeOracle(Demo::kDemoSerial, Demo::kDemoInterval, Demo::kDemoDigits, after).current};
        break;
    }
    EXPECT_TRUE(CloseTokenService(handle));
    return codes;
}

TEST(DemoRoad, WithoutADisplayTheDesktopShowsTheDemonstrationTokensCode) {
    TempDir dir;
    const QString keep = QString::fromStdString((dir / "road").string());
    const Road road = runRoad(keep);
    ASSERT_EQ(road.exitCode, 0) << road.told();
    EXPECT_EQ(road.first("RESULT "), "0") << road.told();
    EXPECT_TRUE(road.first("CONFIRMED ").startsWith(QStringLiteral("Token named %1 successfully imported to ")
                                                        .arg(QLatin1String(Demo::kDemoLabel))))
        << road.told();

    const QString code = road.first("CODE ");
    ASSERT_EQ(code.size(), Demo::kDemoDigits) << road.told();
    const std::set<QString> expected = oracleCodes(road.started, road.ended);
    EXPECT_TRUE(expected.count(code)) << "printed " << code.toStdString() << road.told();

    {
        EnvironmentGuard env;
        env.set("HOME", keep.toStdString() + "/home");
        env.set("XDG_CONFIG_HOME", keep.toStdString() + "/config");
        env.set("XDG_RUNTIME_DIR", keep.toStdString() + "/runtime");
        env.set("ZEL_SETTINGS_ROOT", keep.toStdString() + "/settings");
        env.set("ZEL_COMMON_DATA_DIR", keep.toStdString() + "/common");
        env.set("XDG_DATA_HOME", keep.toStdString() + "/data");
        const auto [api, oracle] = apiAndOracleCode();
        EXPECT_FALSE(api.isEmpty());
        EXPECT_EQ(api, oracle);
    }

    // Both pictures were saved where the road said.
    const QString confirmation = road.first("SCREENSHOT confirmation ");
    EXPECT_FALSE(QImage(confirmation).isNull()) << road.told();
    const QImage picture = QImage(road.first("SCREENSHOT passcode-window ")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << road.told();
    const QImage skin = QImage(QStringLiteral(SKIN_PICTURE)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), skin.size());

    // The window is shaped after its skin: where the skin is clear the screen behind shows
    // (the colour of the picture's corner), where it is opaque the window does.
    const QRgb behind = picture.pixel(0, 0);
    int clear = 0, clearAgreeing = 0, opaque = 0, opaqueAgreeing = 0;
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            const int alpha = qAlpha(skin.pixel(x, y));
            const bool showsBehind = picture.pixel(x, y) == behind;
            if (alpha == 0) {
                ++clear;
                clearAgreeing += showsBehind ? 1 : 0;
            } else if (alpha == 255) {
                ++opaque;
                opaqueAgreeing += showsBehind ? 0 : 1;
            }
        }
    }
    ASSERT_GT(clear, 0) << "the skin has rounded corners";
    EXPECT_GE(clearAgreeing, kAgreement * clear);
    EXPECT_GE(opaqueAgreeing, kAgreement * opaque);

    // The code in its colour inside the code field, where the skin itself has none of it.
    int skinPixels = 0, codePixels = 0;
    for (int y = kCodeField.top(); y <= kCodeField.bottom(); ++y) {
        for (int x = kCodeField.left(); x <= kCodeField.right(); ++x) {
            if (QColor(skin.pixel(x, y)).rgb() == kCodeColour.rgb()) ++skinPixels;
            if (picture.pixel(x, y) == kCodeColour.rgb()) ++codePixels;
        }
    }
    EXPECT_EQ(skinPixels, 0);
    EXPECT_GE(codePixels, kLeastCodePixels);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A run whose wanted state never comes ends at the time-out with a picture of the screen and
// a failing status: here the road's token shows its code, but the driver waits for more
// confirmations than there are imports.
TEST(DemoRoad, ADriverThatNeverSeesItsStateSavesTheScreenAndFails) {
    TempDir dir;
    const QString keep = QString::fromStdString((dir / "road").string());
    ASSERT_EQ(runRoad(keep).exitCode, 0);

    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* folder : {"HOME=home", "XDG_CONFIG_HOME=config", "XDG_RUNTIME_DIR=runtime",
                               "ZEL_SETTINGS_ROOT=settings", "ZEL_COMMON_DATA_DIR=common", "XDG_DATA_HOME=data"}) {
        const QStringList pair = QString::fromLatin1(folder).split('=');
        environment.insert(pair[0], keep + "/" + pair[1]);
    }
    driver.setProcessEnvironment(environment);
    driver.setWorkingDirectory(keep + "/work");
    const QString shots = QString::fromStdString((dir / "shots").string());
    QElapsedTimer waited;
    waited.start();
    driver.start(DEMO_DRIVER, {"--shots", shots, "--confirmations", "5", "--timeout", "3", "--", "-s"});
    ASSERT_TRUE(driver.waitForFinished(kRoadMs));
    EXPECT_GE(waited.elapsed(), 3000);
    EXPECT_EQ(driver.exitCode(), 3);
    const QStringList lines = QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The code shows; when the 3 s wait spans the token's interval, the next one shows too.
    const qsizetype codes = lines.filter(QRegularExpression("^CODE [0-9]{8}$")).size();
    EXPECT_TRUE(codes == 1 || codes == 2) << lines.join('\n').toStdString();
    const QStringList timeout = lines.filter(QRegularExpression("^TIMEOUT "));
    ASSERT_EQ(timeout.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(timeout[0], "TIMEOUT " + shots + "/timeout-screen.png");
    EXPECT_FALSE(QImage(timeout[0].mid(8)).isNull());
    EXPECT_TRUE(lines.filter(QRegularExpression("^RESULT ")).isEmpty()) << "the run does not end in order";
}

}  // namespace
}  // namespace zel::test
