#include "LoginMethodBox.h"

#include <QLabel>
#include <QLineEdit>

LoginMethodBox::LoginMethodBox(QWidget* parent, QLabel* secretLabel, QLineEdit* secretBox)
    : QComboBox(parent), m_secretLabel(secretLabel), m_secretBox(secretBox)
{
    for (const QString& name : LoginMethods::names())
        addItem(name, int(*LoginMethods::fromName(name)));
    setMethod(LoginMethod::User);
    setAccessibleName(tr("Login method"));
    connect(this, &QComboBox::currentIndexChanged, this, &LoginMethodBox::relabel);
    relabel();
}

LoginMethod LoginMethodBox::method() const
{
    return LoginMethod(currentData().toInt());
}

void LoginMethodBox::setMethod(LoginMethod method)
{
    const int index = findData(int(method));
    if (index >= 0)
        setCurrentIndex(index);
}

void LoginMethodBox::relabel()
{
    const bool token = LoginMethods::takesToken(method());
    m_secretLabel->setText(token ? tr("Token:") : tr("Password:"));
    m_secretBox->setAccessibleName(token ? tr("Access token") : tr("Password"));
}
