// Installs the project's week-plan schedulers as the hour selector reads
// and writes them (once, at start).
#pragma once

void InstallHourSchedulerLink();
