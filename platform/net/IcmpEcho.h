// One ICMP echo to an IPv4 host, as a station's connection test sends it
// before connecting: an unprivileged ICMP datagram socket where the system
// allows one, else a raw socket where the program may open one.
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace plat {

enum class EchoResult { Reply, NoReply, NotPermitted };

// The host as dotted text or a name. No reply: `error` holds the code of
// the echo request (11010 timed out, 11003 unreachable or unknown host).
EchoResult IcmpEcho(const std::string& host, DWORD timeoutMs, DWORD& error);

}  // namespace plat
