#include "ApplicationErrorDisplay.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ApplicationErrorDisplay {

QString boxText(const QString& errorText)
{
    if (errorText.endsWith(u'.'))
        return errorText;
    return errorText + u'.';
}

void show(QWidget* parent, const QString& errorText)
{
    QMessageBox::critical(parent, QCoreApplication::applicationName(), boxText(errorText),
                          QMessageBox::Ok);
}

} // namespace ApplicationErrorDisplay
