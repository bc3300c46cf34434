#include "LoginMethod.h"

#include <array>
#include <utility>

namespace LoginMethods {

namespace {

constexpr std::array<std::pair<LoginMethod, const char*>, 9> Names{{
    {LoginMethod::User, "user"},
    {LoginMethod::Apop, "apop"},
    {LoginMethod::Plain, "plain"},
    {LoginMethod::Login, "login"},
    {LoginMethod::CramMd5, "cram-md5"},
    {LoginMethod::ScramSha256, "scram-sha-256"},
    {LoginMethod::XOAuth2, "xoauth2"},
    {LoginMethod::OAuthBearer, "oauthbearer"},
    {LoginMethod::Auto, "auto"},
}};

} // namespace

QString name(LoginMethod method)
{
    for (const auto& [known, text] : Names) {
        if (known == method)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<LoginMethod> fromName(const QString& text)
{
    const QString wanted = text.trimmed().toLower();
    for (const auto& [method, known] : Names) {
        if (wanted == QLatin1StringView(known))
            return method;
    }
    return std::nullopt;
}

QStringList names()
{
    QStringList result;
    for (const auto& entry : Names)
        result.append(QString::fromLatin1(entry.second));
    return result;
}

QString saslName(LoginMethod method)
{
    switch (method) {
    case LoginMethod::User:
    case LoginMethod::Apop:
    case LoginMethod::Auto:
        return {};
    default:
        return name(method).toUpper();
    }
}

bool sendsSecretInClear(LoginMethod method)
{
    return method == LoginMethod::User || method == LoginMethod::Plain ||
           method == LoginMethod::Login;
}

bool takesToken(LoginMethod method)
{
    return method == LoginMethod::XOAuth2 || method == LoginMethod::OAuthBearer;
}

} // namespace LoginMethods
