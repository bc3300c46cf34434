#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How the connect sequence logs in. User is the plain "user"/"pass" pair and the default; Apop
// sends a digest of the greeting's timestamp; the SASL mechanisms go through AUTH; the two OAuth
// methods send an access token in place of a password; Auto reads the server's capabilities and
// takes the strongest method it offers that may be used on this connection.
enum class LoginMethod
{
    User,
    Apop,
    Plain,
    Login,
    CramMd5,
    ScramSha256,
    XOAuth2,
    OAuthBearer,
    Auto
};

namespace LoginMethods {

// The name as the user types it ("user", "cram-md5", ...), in lower case.
QString name(LoginMethod method);
// Takes a name in any letter case; nothing for a name that is no method.
std::optional<LoginMethod> fromName(const QString& text);
// Every method's name, in the order of the enumeration (the order the window lists them).
QStringList names();

// The SASL mechanism's name as AUTH sends it ("CRAM-MD5"); empty for user, apop and auto.
QString saslName(LoginMethod method);

// Whether the method sends the secret itself (or all but itself) unprotected: such a method is
// used without verified TLS only when the user chose it.
bool sendsSecretInClear(LoginMethod method);
// Whether the secret is an access token rather than a password.
bool takesToken(LoginMethod method);

} // namespace LoginMethods
