// Installs the project document's answers to the network server's table
// jobs (once, at start).
#pragma once

void InstallNetServerTablesLink();
// The same for the alarm and project-service requests and the list and
// statistics jobs.
void InstallNetServerProjectLink();
