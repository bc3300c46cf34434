#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void showStandardBox(const QString& Message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Trafficlens"), ErrorBoxText(Message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

ErrorBoxFunction& currentBox()
{
    static ErrorBoxFunction box;
    return box;
}

} // namespace

QString ErrorBoxText(const QString& Message)
{
    // A message that already ends with a full stop keeps the one it has, so no box reads "..".
    if (Message.endsWith(QLatin1Char('.')))
        return Message;
    return Message + QLatin1Char('.');
}

void ShowErrorBox(const QString& Message)
{
    if (currentBox())
        currentBox()(Message);
    else
        showStandardBox(Message);
}

ErrorBoxFunction SetErrorBoxFunction(ErrorBoxFunction Function)
{
    ErrorBoxFunction previous = std::move(currentBox());
    currentBox() = std::move(Function);
    return previous;
}
