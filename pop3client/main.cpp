#include "BatchRun.h"
#include "CommandLineOptions.h"
#include "FormSettings.h"
#include "TForm1.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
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

bool batchRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--batch") == 0)
            return true;
    }
    return false;
}

// Whether an option of batch mode was given: without --batch it is a usage error, told before
// the window's application object, which needs a display, is made.
bool batchOptionGiven(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* name :
             {"--script", "--password-file", "--ca-file", "--accept-any-certificate"}) {
            const size_t length = std::strlen(name);
            if (std::strncmp(argv[i], name, length) == 0 &&
                (argv[i][length] == '\0' || argv[i][length] == '='))
                return true;
        }
    }
    return false;
}

void printUsageError(const QString& error)
{
    const QString text = error + QStringLiteral("\nTry 'mailsonde --help'.\n");
    std::fputs(text.toUtf8().constData(), stderr);
}

// Batch mode runs without a window: no QApplication, so no display, no platform plugin and no
// display variable is needed. The transcript goes to standard output in UTF-8 whatever the
// locale, since it is written as bytes, never through the locale's conversion.
int runBatch(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mailsonde"));
    const CommandLineOptions::Parsed options =
        CommandLineOptions::parse(QCoreApplication::arguments());
    if (options.error.isEmpty() && !options.run.batch) {
        printUsageError(QStringLiteral("--batch is an option of its own, not a value"));
        return int(BatchStatus::UsageError);
    }
    if (!options.error.isEmpty()) {
        printUsageError(options.error);
        return int(BatchStatus::UsageError);
    }
    QFile output;
    QFile diagnostics;
    if (!output.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !diagnostics.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return int(BatchStatus::UsageError);
    BatchRun run(CommandLineOptions::batchSettings(options), output, diagnostics);
    return int(run.run());
}

} // namespace

int main(int argc, char* argv[])
{
    if (answeredWithoutWindow(argc, argv))
        return 0;
    if (batchRequested(argc, argv))
        return runBatch(argc, argv);
    if (batchOptionGiven(argc, argv)) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        const CommandLineOptions::Parsed options = CommandLineOptions::parse(arguments);
        if (!options.error.isEmpty()) {
            printUsageError(options.error);
            return 2;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mailsonde"));
    QApplication::setDesktopFileName(QStringLiteral("mailsonde"));
    // The installed icon where there is one; the window manager's default elsewhere.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mailsonde")));
    // Only the window speaks the user's language: batch mode, which has ended above, writes the
    // same bytes in every locale.
    UiLanguage::install(application, QStringLiteral("mailsonde"), UiLanguage::chooseFromProcess());

    const CommandLineOptions::Parsed options = CommandLineOptions::parse(QApplication::arguments());
    if (!options.error.isEmpty()) {
        printUsageError(options.error);
        return 2;
    }

    TForm1 Form1;
    Form1.setReplyBounds(options.bounds);
    // The remembered settings come first and this run's command line over them; batch mode,
    // which has ended above, neither reads nor writes them.
    std::unique_ptr<FormSettings> settings;
    if (!options.noSettings) {
        settings = std::make_unique<FormSettings>(options.fields);
        settings->apply(Form1);
        settings->saveOnClose(&Form1);
    }
    Form1.setConnectionFields(options.fields);
    Form1.setRunOptions(options.run);
    Form1.show();
    return application.exec();
}
