#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace QKeychain {
class Job;
}

namespace velmora {

// Secrets in the system keychain (Windows Credential Manager, the Secret Service
// or KWallet, the macOS keychain) through QtKeychain. When no keychain service
// answers, the fallback store takes the secret instead, and the store keeps to
// the fallback for the rest of the run so that later calls do not wait again.
class KeychainStore
{
public:
    struct Fallback
    {
        std::function<std::optional<QString>(const QString& key)> read;
        std::function<bool(const QString& key, const QString& value)> write;
        std::function<bool(const QString& key)> remove;
    };

    KeychainStore(QString service, Fallback fallback, int timeoutMs = 5000);

    std::optional<QString> read(const QString& key);
    bool write(const QString& key, const QString& value);
    bool remove(const QString& key);

    // False once the keychain failed to answer and the fallback took over.
    bool usingKeychain() const { return m_keychain; }

private:
    enum class Outcome { done, notFound, denied, unavailable };
    // Runs one job to its end (or the time-out); the job is deleted here or, when
    // it outlives the time-out, by itself once it finishes.
    // `done` reads the job's answer before it goes.
    Outcome run(QKeychain::Job* job, const std::function<void(QKeychain::Job*)>& done = {});

    QString m_service;
    Fallback m_fallback;
    int m_timeoutMs;
    bool m_keychain = true;
};

} // namespace velmora
