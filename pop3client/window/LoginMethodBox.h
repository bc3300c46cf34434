#pragma once

#include "LoginMethod.h"

#include <QComboBox>
#include <QCoreApplication>

class QLabel;
class QLineEdit;

// The window's choice of login method: a combo box listing every method by the name --auth takes,
// user chosen at start. When the choice changes it relabels the secret box, which takes an access
// token for the OAuth methods and the password for the rest; one box for both keeps the window's
// layout and the single path by which the secret reaches the dialogue.
class LoginMethodBox : public QComboBox
{
    Q_DECLARE_TR_FUNCTIONS(LoginMethodBox)

public:
    LoginMethodBox(QWidget* parent, QLabel* secretLabel, QLineEdit* secretBox);

    LoginMethod method() const;
    void setMethod(LoginMethod method);

private:
    void relabel();

    QLabel* m_secretLabel;
    QLineEdit* m_secretBox;
};
