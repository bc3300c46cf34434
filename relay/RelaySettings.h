#pragma once

#include "CommandLine.h"
#include "TlsSettings.h"

#include <QObject>
#include <QPointer>

#include <memory>

class SettingsFile;
class TLog;
class TMain;

// What Trafficlens remembers from one run to the next: the local port, the remote address and
// port, the log's Debugstring, LineMode, Word wrap and Encoding, and where both windows were and
// how large the log window was. The file is Qt's native settings file under $XDG_CONFIG_HOME
// (SettingsFile), trafficlens/trafficlens.conf.
//
// Design. The settings are read into the windows' own controls once they are made and before the
// command line fills them, and written from those controls when either window closes, so the
// windows stay the one place that holds a choice and the file is only their copy; each value
// read is checked the way the window would take it, and one that fails keeps the window's initial
// value. A value the command line gave is for its run only: it is not written back, unless the
// user changed it in the window afterwards, which is then the user's own choice. Nothing secret
// or unsafe is ever written (no TLS file or key, no acceptance of any certificate). The
// alternative, a value type copied out of the windows and handed back at the next start, would
// have made a second record of every choice, to be kept in step with the menus by hand.
//
// A run without a window and a run with --no-settings make no RelaySettings at all.
class RelaySettings : public QObject
{
public:
    // Given is the command line of this run, whose values are not saved.
    explicit RelaySettings(const CommandLineOptions& Given, QObject* Parent = nullptr);
    ~RelaySettings() override;

    QString FileName() const;

    // Sets the windows' controls to what the file holds; what it lacks or holds wrongly keeps the
    // initial value. Call it before the command line is applied and before the windows show.
    void Apply(TMain& Main, TLog& Log);
    // Writes the controls' values; false when the file cannot be written (said on standard error
    // once).
    bool Save(const TMain& Main, const TLog& Log);
    // Saves whenever either window closes. Both must outlive this object or be gone first.
    void SaveOnClose(TMain* Main, TLog* Log);

    // The TLS modes of new pairs, which the relay holds rather than a control. RememberedTls is
    // Current with the modes the file holds: the local side off or answering with certificates it
    // makes, the remote side off or verified, and whether pairs follow STARTTLS (only with both
    // sides on). A local side with a certificate file of the user's, accepting any certificate,
    // legacy versions and every file name (keys, key logs) are never written, so Current keeps
    // what it has for them; a mode the file does not hold keeps Current's as well.
    TlsSettings RememberedTls(const TlsSettings& Current) const;
    // Notes the modes of Choice for the next sync of the file; a mode that may not be written
    // leaves the one saved before.
    void NoteTls(const TlsSettings& Choice);
    // Gives the main window the remembered modes over those in force; modes that cannot be set
    // up (the local authority cannot be made, say) are told on standard error and the modes in
    // force stay. Call it once the command line's TLS is in force.
    void ApplyTls(TMain& Main);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void applyMain(TMain& Main);
    void applyLog(TLog& Log);
    void saveMain(const TMain& Main);
    void saveLog(const TLog& Log);

    std::unique_ptr<SettingsFile> file_;
    CommandLineOptions given_;
    QPointer<TMain> main_;
    QPointer<TLog> log_;
};
