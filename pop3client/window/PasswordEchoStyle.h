#pragma once

#include <QProxyStyle>

// A style for the password box that echoes each character as "*". Qt's own echo character depends
// on the platform style (often a bullet), while the box is meant to show asterisks everywhere.
class PasswordEchoStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
