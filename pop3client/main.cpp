#include "CommandLineOptions.h"
#include "TForm1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mailsonde"));

    const CommandLineOptions::Parsed options = CommandLineOptions::parse(QApplication::arguments());
    if (options.helpRequested || !options.error.isEmpty()) {
        const bool failed = !options.error.isEmpty();
        const QString text = (failed ? options.error + QStringLiteral("\n") : QString()) +
                             CommandLineOptions::helpText();
        std::fputs(text.toLocal8Bit().constData(), failed ? stderr : stdout);
        return failed ? 2 : 0;
    }

    TForm1 Form1;
    Form1.setReplyBounds(options.bounds);
    Form1.show();
    return application.exec();
}
