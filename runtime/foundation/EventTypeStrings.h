// The event types' display names in the program's string table (the texts
// of EVENT_ALARM_ON ... EVENT_TRACE, ProjectLink.h): the event log and the
// historical log both show them.
#pragma once

// Adds the names (once).
void RegisterEventTypeStrings();
