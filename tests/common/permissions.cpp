/*
 * Makes root subject to file permissions, either in the calling thread, by clearing capabilities
 * from its effective set for the lifetime of an object, or in a child process, by a setpriv
 * command that takes them out of the bounding set.
 */
#include "permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testutil {

namespace {

constexpr unsigned overridingCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// The raw calls act on the calling thread alone, which is what is wanted:
// other threads (Qt's, the engine's) keep theirs.
bool capabilities(__user_cap_data_struct (&data)[2])
{
    // Pid 0 means the calling thread. Version 3 spreads the capabilities over two 32-bit words,
    // hence the two elements of data.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool runningAsRoot()
{
    return geteuid() == 0;
}

ObeyPermissions::ObeyPermissions()
    : root(runningAsRoot())
{
    if (!root)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    // All three numbers are below 32, so the first word holds them: CAP_DAC_OVERRIDE is 1 and
    // clears bit 1. The permitted set stays, which lets the destructor raise them again.
    for (unsigned cap : overridingCaps)
        data[0].effective &= ~(1u << cap);
    dropped = setCapabilities(data);
}

// Has to run on the thread that built the object, since capset changes only its caller.
ObeyPermissions::~ObeyPermissions()
{
    if (!dropped)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    data[0].effective = data[0].permitted;
    data[1].effective = data[1].permitted;
    setCapabilities(data);
}

QStringList obeyPermissionsPrefix()
{
    if (!runningAsRoot())
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"),
            QStringLiteral("--")};
}

} // namespace testutil
