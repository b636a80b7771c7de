// Installs the project document's answers to the network server's table
// jobs (once, at start).
#pragma once

void InstallNetServerTablesLink();
