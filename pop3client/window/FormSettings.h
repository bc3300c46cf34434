#pragma once

#include "CommandLineOptions.h"

#include <QObject>
#include <QPointer>

#include <memory>

class SettingsFile;
class TForm1;

// What Mailsonde remembers from one run to the next: the host, the port, the TLS choice, the
// login method, the login and where the window was. The file is Qt's native settings file under
// $XDG_CONFIG_HOME (SettingsFile), mailsonde/mailsonde.conf.
//
// Design. The settings are read into the window's boxes once it is made and before the command
// line fills them, and written from the boxes when the window closes, so the window stays the one
// place that holds a choice and the file is only its copy; each value read is checked as the
// command line checks it, and one that fails keeps the box's initial text. A value the command
// line gave is for its run only and is not written back, unless the user changed it in the window
// afterwards. The password or token and "Accept any certificate" are never written: the first is
// a secret that a plain file would give to anyone who can read it (a backup, a synchronised
// folder), the second an unsafe choice that must be made again each time. The alternative, the
// whole form saved by walking its controls, would have saved those two as well unless each were
// left out by hand, and a control added later would be saved before anyone had asked whether it
// should be.
class FormSettings : public QObject
{
public:
    // Given is the command line of this run, whose values are not saved.
    explicit FormSettings(const CommandLineOptions::ConnectionFields& Given,
                          QObject* Parent = nullptr);
    ~FormSettings() override;

    QString fileName() const;

    // Sets the boxes to what the file holds; call it before the command line fills them and
    // before the window shows.
    void apply(TForm1& Form);
    // Writes the boxes' values; false when the file cannot be written (said on standard error
    // once).
    bool save(const TForm1& Form);
    // Saves when Form closes. Form must outlive this object or be gone first.
    void saveOnClose(TForm1* Form);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::unique_ptr<SettingsFile> m_file;
    CommandLineOptions::ConnectionFields m_given;
    QPointer<TForm1> m_form;
};
