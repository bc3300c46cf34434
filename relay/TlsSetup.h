#pragma once

#include "TlsSettings.h"

#include <QString>

#include <memory>

class KeyLogFile;
class LeafCertificates;
class LocalAuthority;
class TlsPipeContext;

// The TLS of new pairs, made once from the user's settings and then never changed: the settings,
// the library's context for each side that speaks TLS, the local authority and its leaf
// certificates for the generating mode, and the key log. Pairs run on the relay's threads, and
// each takes a reference to the setup current at its accept, so that a change in the menu takes
// effect for new pairs while the pairs already running keep the contexts they started with; the
// last pair to let go of an old setup frees it.
//
// Everything that can be refused (a key that cannot be read or is encrypted, the authority's
// folder or file, the key log) is refused here, when the setup is made, with a message for the
// user, and never at a pair. A settings object read by the pairs under a lock was rejected: a
// pair would have to make its contexts, or look them up, on its own thread at every accept, and a
// refusal would then surface in the log of one pair instead of where the user made the choice.
class TlsSetup
{
public:
    // Throws a TlsError with a message for the user when a part cannot be made. keyLogAnnounced
    // gives a key log opened already (from the environment), used when settings name none.
    static std::shared_ptr<const TlsSetup> make(const TlsSettings& settings,
                                                std::shared_ptr<KeyLogFile> keyLog = nullptr);
    // A setup with TLS off on both sides and no key log.
    static std::shared_ptr<const TlsSetup> off();

    const TlsSettings& settings() const { return m_settings; }
    // Null when the side has TLS off.
    const TlsPipeContext* serverContext() const { return m_server.get(); }
    const TlsPipeContext* clientContext() const { return m_client.get(); }
    // Null unless the local side generates its certificates. Shared by every pair (it locks).
    LeafCertificates* leaves() const { return m_leaves.get(); }
    // Null when no key is logged.
    KeyLogFile* keyLog() const { return m_keyLog.get(); }
    std::shared_ptr<KeyLogFile> sharedKeyLog() const { return m_keyLog; }

    ~TlsSetup();

private:
    TlsSetup() = default;

    TlsSettings m_settings;
    // Declared first so that it outlives the contexts that write to it.
    std::shared_ptr<KeyLogFile> m_keyLog;
    std::unique_ptr<LocalAuthority> m_authority;
    std::unique_ptr<LeafCertificates> m_leaves;
    std::unique_ptr<TlsPipeContext> m_server;
    std::unique_ptr<TlsPipeContext> m_client;
};

// The folder of the local authority (see AuthorityFolder), or a TlsError when there is none.
QString LocalAuthorityFolder();
