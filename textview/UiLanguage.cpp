#include "UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace {

const QString English = QStringLiteral("en");
const QString Russian = QStringLiteral("ru");

// The language of a locale name such as "ru_RU.UTF-8", "ru" or "en_GB@euro"; empty for one that
// is neither English nor Russian.
QString languageOf(const QString& Locale)
{
    const QString Name = Locale.trimmed();
    qsizetype End = 0;
    while (End < Name.size() && Name.at(End).isLetter())
        ++End;
    const QString Language = Name.left(End).toLower();
    if (Language == English || Language == Russian)
        return Language;
    return QString();
}

} // namespace

namespace UiLanguage {

QString choose(const Environment& Variable)
{
    for (const char* Name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString Value = Variable(Name);
        if (Value.trimmed().isEmpty())
            continue;
        if (qstrcmp(Name, "LANGUAGE") == 0) {
            for (const QString& Entry : Value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
                const QString Language = languageOf(Entry);
                if (!Language.isEmpty())
                    return Language;
            }
            return English;
        }
        const QString Language = languageOf(Value);
        return Language.isEmpty() ? English : Language;
    }
    return English;
}

QString chooseFromProcess()
{
    return choose([](const char* Name) { return qEnvironmentVariable(Name); });
}

void install(QCoreApplication& Application, const QString& Program, const QString& Language)
{
    // Both translators belong to the application and live as long as it does.
    auto* Qt = new QTranslator(&Application);
    if (Qt->load(QStringLiteral("qtbase_") + Language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(Qt);
    else
        delete Qt;
    auto* Own = new QTranslator(&Application);
    if (Own->load(QStringLiteral(":/i18n/") + Program + QLatin1Char('_') + Language))
        QCoreApplication::installTranslator(Own);
    else
        delete Own;
}

} // namespace UiLanguage
