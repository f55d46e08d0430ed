// pimblet-host: runs a script of calls against the registered browser control for a page.

#include "PimbletHost.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    return ZEL::Tavolix::PimbletHost::runPimbletHost(arguments, in, out, err);
}
