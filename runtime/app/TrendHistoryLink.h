// The trends' history channel to a server station: requests 1001, 1013 and
// 1007 over a station messenger set of the trend's own, on the project's
// network settings and client rules, with fail-over to the backup server.
#pragma once

// Installs the trends' channel factory and the sinks of their System and
// DBMS Log lines (once, at start).
void InstallTrendHistoryLink();
