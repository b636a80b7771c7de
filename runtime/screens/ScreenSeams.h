// What the drawing core asks of the screens through its installed
// interfaces, over the screen's anchors and ties: the routes of connectors.
#pragma once

class IConnectorRouteSource;

IConnectorRouteSource& GetScreenRouteSource();
// Installs it; called once at start.
void InstallScreenSeams();
