/*
 * Turns QtKeychain's asynchronous jobs into plain blocking calls. Reading, writing and removing
 * each build a job and give it to run(), which waits in a nested event loop and reduces the result
 * to an Outcome. A time-out or an unexpected error clears m_keychain, and later calls then go
 * straight to the fallback. A denial by the user leaves the keychain in use.
 */
#include "runner/keychain_store.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace velmora {

KeychainStore::KeychainStore(QString service, Fallback fallback, int timeoutMs)
    : m_service(std::move(service)), m_fallback(std::move(fallback)), m_timeoutMs(timeoutMs)
{
}

KeychainStore::Outcome KeychainStore::run(QKeychain::Job* job, const std::function<void(QKeychain::Job*)>& done)
{
    // The job must survive its finished signal, as its error and answer are read afterwards.
    job->setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    // The loop is the connection's context: once run() returns, a late finish no longer reaches
    // these local variables.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // The credential-store interface is synchronous; the keychain's is not. The
    // wait keeps user input out so that no screen acts in the middle of it.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // The job is still running and cannot be deleted here, so it is left to delete itself.
        job->setAutoDelete(true);
        m_keychain = false;
        return Outcome::unavailable;
    }
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError && done)
        done(job);
    delete job;
    switch (error) {
    case QKeychain::NoError:
        return Outcome::done;
    case QKeychain::EntryNotFound:
        return Outcome::notFound;
    case QKeychain::AccessDeniedByUser:
        return Outcome::denied;
    default:
        m_keychain = false;
        return Outcome::unavailable;
    }
}

std::optional<QString> KeychainStore::read(const QString& key)
{
    if (m_keychain) {
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        QString value;
        const Outcome outcome = run(job, [&value](QKeychain::Job* finished) {
            value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        });
        switch (outcome) {
        case Outcome::done:
            return value;
        // A refusal is final: the fallback is not asked for the secret.
        case Outcome::denied:
            return std::nullopt;
        case Outcome::notFound:
        case Outcome::unavailable:
            break; // it may have been kept while no keychain answered
        }
    }
    return m_fallback.read ? m_fallback.read(key) : std::nullopt;
}

bool KeychainStore::write(const QString& key, const QString& value)
{
    if (m_keychain) {
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(key);
        job->setTextData(value);
        switch (run(job)) {
        case Outcome::done:
            // No copy stays in the file once the keychain holds the secret.
            if (m_fallback.remove)
                m_fallback.remove(key);
            return true;
        // A refused secret is not put in the fallback instead.
        case Outcome::denied:
            return false;
        case Outcome::notFound:
        case Outcome::unavailable:
            break;
        }
    }
    return m_fallback.write && m_fallback.write(key, value);
}

bool KeychainStore::remove(const QString& key)
{
    bool ok = true;
    if (m_keychain) {
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        job->setKey(key);
        // An entry that was not found counts as removed; a denial does not.
        ok = run(job) != Outcome::denied;
    }
    // Runs after a denial too, so the fallback's copy is removed either way.
    const bool fileOk = !m_fallback.remove || m_fallback.remove(key);
    return ok && fileOk;
}

} // namespace velmora
