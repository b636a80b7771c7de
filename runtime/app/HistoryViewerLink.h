// Installs the project document's answers to the historical-log and trace
// windows (once, at start).
#pragma once

void InstallHistoryViewerLink();
