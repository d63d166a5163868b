#include "PrivateNetwork.h"

#include <QtGlobal>

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

bool enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = probe >= 0 && ::ioctl(probe, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags = short(loopback.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(probe, SIOCSIFFLAGS, &loopback) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!up)
        qFatal("a private network was made, but its loopback device could not be brought up");
    return true;
}

} // namespace TestSupport
