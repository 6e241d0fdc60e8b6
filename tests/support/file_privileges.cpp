/*
 * Takes capabilities out of the calling thread's effective set in a constructor and puts the saved
 * set back in the destructor. Linux keeps capabilities per thread, so an object must be destroyed
 * on the thread that made it. A restore writes back whole saved words, so objects that overlap
 * must end in reverse order. A failing system call ends the test program.
 */
#include "file_privileges.h"

#include <QtGlobal>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    // Version 3 passes the capability bits as two 32-bit halves, hence the array of two; pid 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

// These capabilities have numbers below 32, so their bits lie in the first element.
constexpr std::uint32_t bypassing =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Clears `capabilities` from the calling thread's effective set; gives the set as it was, and
// whether anything was cleared.
bool dropEffective(std::uint32_t capabilities, std::uint32_t &was)
{
    __user_cap_data_struct data[2];
    if (!readCapabilities(data))
        qFatal("cannot read the capabilities");
    was = data[0].effective;
    if ((data[0].effective & capabilities) == 0)
        return false;
    // The permitted set stays as it is, since a thread can raise again only what is still
    // permitted.
    data[0].effective &= ~capabilities;
    if (!writeCapabilities(data))
        qFatal("cannot drop capabilities");
    return true;
}

void restoreEffective(std::uint32_t effective)
{
    __user_cap_data_struct data[2];
    if (!readCapabilities(data))
        qFatal("cannot read the capabilities");
    data[0].effective = effective;
    if (!writeCapabilities(data))
        qFatal("cannot restore the capabilities");
}

} // namespace

WithoutFilePrivileges::WithoutFilePrivileges()
{
    __user_cap_data_struct data[2];
    if (!readCapabilities(data))
        qFatal("cannot read the capabilities");
    m_effective = {data[0].effective, data[1].effective};
    if ((data[0].effective & bypassing) == 0)
        return;
    data[0].effective &= ~bypassing;
    if (!writeCapabilities(data))
        qFatal("cannot drop the file capabilities");
    m_dropped = true;
}

WithoutFilePrivileges::~WithoutFilePrivileges()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2];
    if (!readCapabilities(data))
        qFatal("cannot read the capabilities");
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    if (!writeCapabilities(data))
        qFatal("cannot restore the file capabilities");
}

// m_effective is declared before m_dropped; in the other order its initializer would wipe the
// value dropEffective stored.
WithoutOwnershipPrivileges::WithoutOwnershipPrivileges()
    : m_dropped(dropEffective(1u << CAP_CHOWN, m_effective))
{}

WithoutOwnershipPrivileges::~WithoutOwnershipPrivileges()
{
    if (m_dropped)
        restoreEffective(m_effective);
}
