// The stop request of the driver's start: set by the host's stop notice and
// by ShutDown, looked at by every long loop of Init (reading the settings
// file, adding the jobs, building and indexing the clusters), so that a stop
// ends within its normal bound however many jobs were loaded.
#pragma once

#include <exception>

namespace shmi_driver_lib {

// Leaves the start from wherever it stands; Init catches it.
class StartStoppedException : public std::exception {
public:
    const char* what() const noexcept override { return "driver start stopped"; }
};

void RequestStop();
void ClearStopRequest();
bool StopRequested();
// Throws StartStoppedException while a stop is requested.
void LeaveIfStopRequested();

}  // namespace shmi_driver_lib
