// The station channel of the alarm, historical-log and trace windows bound
// to another station's network server: the project's network client (rules,
// aliases, the server's use count) and a messenger set of the channel's own.
#pragma once

#include "runtime/drawing/viewers/ViewerStation.h"

#include <memory>

class CNetworkClient;
class CNetworkServer;
class CWdeDoc;

// Installs the factory (once, at start): a window's channel runs on its
// project's network client; none while that client does not run.
void InstallViewerStationLink();

// A channel on the given client; addresses come from the station's server
// settings, log-on users from the project (may be null: none found).
// Null when the client does not run.
std::unique_ptr<IViewerStationChannel> CreateViewerStationChannel(CNetworkClient& client, CNetworkServer& station,
                                                                  CWdeDoc* project, IViewerStationClient& sink,
                                                                  const CString& server, const CString& backup);
