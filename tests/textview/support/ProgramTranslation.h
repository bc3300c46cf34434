#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

#include <memory>

// A program's own translation into Language, installed on the running application for as long as
// the returned translator lives, so that a test can make a window speak one language and then the
// other in the same process. Program names the resource, for example "mailsonde" for
// :/i18n/mailsonde_ru.qm. Qt's own translation is left out on purpose: whether the system has it
// must not decide what the program's texts are.
inline std::unique_ptr<QTranslator> installProgramTranslation(const QString& Program,
                                                              const QString& Language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/") + Program + QLatin1Char('_') + Language))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
