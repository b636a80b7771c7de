// The local host: its name and the IPv4 addresses of its interfaces. Nothing
// here sends or resolves over the network.
#pragma once

#include <string>
#include <vector>

namespace plat {
// The host name of this computer (at most 260 characters), "" when the
// system has none.
std::u16string LocalHostName();
// The dotted texts of the IPv4 addresses of this computer's interfaces.
std::vector<std::u16string> LocalIPv4Addresses();
}  // namespace plat
