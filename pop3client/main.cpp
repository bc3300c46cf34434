#include "CommandLineOptions.h"
#include "FormSettings.h"
#include "TForm1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// --help and --version answer before the application object exists, so that they work where no
// display is reachable (a terminal over ssh, a package build). Everything else is parsed after
// Qt has taken its own options (-platform and the like) out of the list.
bool answeredWithoutWindow(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(CommandLineOptions::helpText().toLocal8Bit().constData(), stdout);
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(CommandLineOptions::versionText().toLocal8Bit().constData(), stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (answeredWithoutWindow(argc, argv))
        return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mailsonde"));
    QApplication::setDesktopFileName(QStringLiteral("mailsonde"));
    // The installed icon where there is one; the window manager's default elsewhere.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mailsonde")));

    const CommandLineOptions::Parsed options = CommandLineOptions::parse(QApplication::arguments());
    if (!options.error.isEmpty()) {
        const QString text = options.error + QStringLiteral("\nTry 'mailsonde --help'.\n");
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 2;
    }

    TForm1 Form1;
    Form1.setReplyBounds(options.bounds);
    // The remembered settings come first and this run's command line over them.
    std::unique_ptr<FormSettings> settings;
    if (!options.noSettings) {
        settings = std::make_unique<FormSettings>(options.fields);
        settings->apply(Form1);
        settings->saveOnClose(&Form1);
    }
    Form1.setConnectionFields(options.fields);
    Form1.show();
    return application.exec();
}
