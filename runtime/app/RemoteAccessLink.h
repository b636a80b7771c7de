// The remote-access router's connector as the program runs it: made before
// the application starts, answering for the active project.
#pragma once

// Starts the connector window's thread once; Stop undoes it at the end.
void StartRemoteAccessConnector();
void StopRemoteAccessConnector();
