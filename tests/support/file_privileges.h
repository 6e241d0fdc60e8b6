#pragma once

#include <array>
#include <cstdint>

// Root passes every permission check, so a test of unreadable or read-only folders run as root
// would show nothing. While an object of this class lives, the calling thread, and every thread it
// starts meanwhile, lacks the capabilities that bypass file permissions; root then meets the same
// checks as the owner of its files. Does nothing for other users, who meet them anyway.
class WithoutFilePrivileges
{
public:
    WithoutFilePrivileges();
    ~WithoutFilePrivileges();
    WithoutFilePrivileges(const WithoutFilePrivileges &) = delete;
    WithoutFilePrivileges &operator=(const WithoutFilePrivileges &) = delete;

private:
    std::array<std::uint32_t, 2> m_effective{};
    bool m_dropped = false;
};

// While an object of this class lives, the calling thread, and every thread it starts meanwhile, may
// not give a file to another owner or group: root then moves another user's file as any user would.
// Does nothing for other users, who may not anyway.
class WithoutOwnershipPrivileges
{
public:
    WithoutOwnershipPrivileges();
    ~WithoutOwnershipPrivileges();
    WithoutOwnershipPrivileges(const WithoutOwnershipPrivileges &) = delete;
    WithoutOwnershipPrivileges &operator=(const WithoutOwnershipPrivileges &) = delete;

private:
    std::uint32_t m_effective = 0;
    bool m_dropped = false;
};
