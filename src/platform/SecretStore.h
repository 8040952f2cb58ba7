#pragma once

#include <QString>
#include <optional>

// The keychain: generic-password items found by service and account. A call may block for as
// long as the desktop's Secret Service takes, a keyring prompt waiting for the user included, so
// callers make them off the GUI thread, one at a time, and keep what they need in memory.
class SecretStore {
public:
    // What a call came to.
    enum class Status {
        ok,        // done; a read may have found no item
        noService, // no Secret Service answers on this desktop
        failed,    // the keyring refused or could not be read (locked, a dismissed prompt, an error)
        cancelled, // cancel() ended it
    };
    struct ReadResult {
        Status status = Status::failed;
        // With ok: the stored secret, or nullopt when there is no item.
        std::optional<QString> secret;
    };

    virtual ~SecretStore() = default;
    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Stores or replaces the secret.
    virtual Status write(const QString& service, const QString& account, const QString& secret) = 0;
    // Deletes the item; ok also when there was none.
    virtual Status remove(const QString& service, const QString& account) = 0;
    // Ends the call that is running now, if any, with `cancelled` (an open keyring prompt is
    // dismissed); calls made later run as usual. Safe from any thread: the program calls it from
    // the GUI thread when it quits.
    virtual void cancel() = 0;
};
