#pragma once

#include <QString>

// Where the relay keeps its local certificate authority: trafficlens/ under the user's data
// folder, as the XDG base directory rules name it. XDG_DATA_HOME counts only when it is an
// absolute path (the rules say a relative one is to be ignored); otherwise the folder is
// .local/share/trafficlens under the home folder. The choice is a pure function of the two values,
// so that it is tested without touching the environment of the test process.
namespace AuthorityFolder {

// An empty result when neither value can be used (no absolute data folder and no home).
QString choose(const QString& xdgDataHome, const QString& home);

// choose() with the values of this process's environment.
QString fromEnvironment();

} // namespace AuthorityFolder
