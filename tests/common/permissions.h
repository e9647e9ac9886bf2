#pragma once
// File permissions that hold for root too. CI runs the suite as root, whom
// read-only folders and unreadable files would not stop; the tests about
// them drop the capabilities that override permissions instead of skipping.
#include <QStringList>

namespace testutil {

bool runningAsRoot();

// While alive, root obeys file permissions like any other user: the
// capabilities that override them are taken out of this thread's effective set
// and put back afterwards. Does nothing for other users.
class ObeyPermissions
{
public:
    ObeyPermissions();
    ~ObeyPermissions();
    ObeyPermissions(const ObeyPermissions &) = delete;
    ObeyPermissions &operator=(const ObeyPermissions &) = delete;

    // False when root kept the overriding capabilities (capset refused), so
    // that a test can say so instead of passing for the wrong reason.
    bool holds() const { return !root || dropped; }

private:
    bool root = false;
    bool dropped = false;
};

// The command prefix that makes a child process started as root obey file
// permissions too (empty for other users).
QStringList obeyPermissionsPrefix();

} // namespace testutil
