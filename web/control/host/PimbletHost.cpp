/*
 * Reads the command line and does one of two jobs: it registers or unregisters a library, or it
 * loads the registered control and runs a script against it. The script comes from a file or,
 * without one, from `in`. Each outcome is turned into one of the host's exit codes, with reasons
 * written to `err`.
 */
#include "PimbletHost.h"

#include "HostScript.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace ZEL::Tavolix::PimbletHost {

namespace {

constexpr const char* kUsage =
    "usage: pimblet-host --page URL [--script FILE] | --register LIBRARY | --unregister LIBRARY";

int usage(QTextStream& err) {
    err << kUsage << Qt::endl;
    return kHostUsage;
}

int registration(const QString& library, bool add, QTextStream& out, QTextStream& err) {
    QString why;
    // Uses the path given, not the registered one, since a library being registered need not have
    // a record yet. It is made absolute because load refuses relative paths.
    const std::shared_ptr<HostedControl> control = HostedControl::load(QFileInfo(library).absoluteFilePath(), &why);
    if (!control) {
        err << why << Qt::endl;
        return kHostNoControl;
    }
    const std::int32_t status = add ? control->exports().registerServer() : control->exports().unregisterServer();
    out << (add ? "DllRegisterServer" : "DllUnregisterServer") << " -> "
        << QString::asprintf("0x%08X", static_cast<unsigned>(status)) << Qt::endl;
    return status == 0 ? kHostDone : kHostScriptFailed;
}

}  // namespace

int runPimbletHost(const QStringList& arguments, QTextStream& in, QTextStream& out, QTextStream& err) {
    QString page;
    QString scriptFile;
    bool hasPage = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // Accepted only as the whole command line; combined with other options it falls through to
        // the usage text.
        if ((option == QLatin1String("--register") || option == QLatin1String("--unregister")) && hasValue &&
            arguments.size() == 2) {
            return registration(arguments[i + 1], option == QLatin1String("--register"), out, err);
        }
        if (option == QLatin1String("--page") && hasValue) {
            page = arguments[++i];
            // Kept apart from the text so that an empty address still counts as given.
            hasPage = true;
        } else if (option == QLatin1String("--script") && hasValue) {
            scriptFile = arguments[++i];
        } else {
            return usage(err);
        }
    }
    if (!hasPage) return usage(err);

    QString why;
    const std::shared_ptr<HostedControl> control =
        HostedControl::load(registeredLibrary(QLatin1String(kControlProgramName)), &why);
    if (!control) {
        err << why << Qt::endl;
        return kHostNoControl;
    }
    // The browser's window that holds the page.
    QWidget browserWindow;
    browserWindow.setWindowTitle(page);
    HostOptions options;
    options.pageUrl = page.toStdString();
    // winId() creates the native window if needed, so there is an id although the widget is never
    // shown. The window outlives the instances, which end inside runScript.
    options.window = static_cast<std::int64_t>(browserWindow.winId());

    if (scriptFile.isEmpty()) return runScript(control, options, in, out, err) ? kHostDone : kHostScriptFailed;
    QFile file(scriptFile);
    // Opened only once the control is loaded, so a missing control is reported first.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err << "cannot read " << scriptFile << Qt::endl;
        return kHostUsage;
    }
    QTextStream script(&file);
    return runScript(control, options, script, out, err) ? kHostDone : kHostScriptFailed;
}

}  // namespace ZEL::Tavolix::PimbletHost
