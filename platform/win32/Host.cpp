// The local host name from gethostname and the local addresses from the
// interface list; the addresses a name resolves to would need a resolver that
// may go to the network, so the interfaces stand for them.
#include "platform/platform.h"

#include "platform/win32/Host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace plat {

std::u16string LocalHostName() {
    char name[261] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::u16string();
    return FromUtf8(name);
}

std::vector<std::u16string> LocalIPv4Addresses() {
    std::vector<std::u16string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.push_back(FromUtf8(text));
    }
    freeifaddrs(list);
    return out;
}

}  // namespace plat
