// What the drawing core asks of the screens through its installed
// interfaces: the routes of connectors and the synapse topology, both over
// the screen's anchors and ties.
#pragma once

class IConnectorRouteSource;
class ISynapseTopology;

IConnectorRouteSource& GetScreenRouteSource();
ISynapseTopology& GetScreenSynapseTopology();
// Installs both; called once at start.
void InstallScreenSeams();
