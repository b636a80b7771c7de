// The services the application and the layers above the foundation lend to
// the lower layers, installed once at start: the program's entry calls
// InstallRuntimeServices before anything else, tests call it in their
// environment.
#pragma once

void InstallRuntimeServices();
