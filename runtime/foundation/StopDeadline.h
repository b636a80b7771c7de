// One deadline for the whole stop of a project. Everything that may wait
// while the project stops (the writers emptying their queues, the scripts
// ending) waits within it, so waits one after the other do not add up.
#pragma once

#include "platform/win32/Types.h"

namespace stopdeadline {

// The part of the stop that waits may take: the rest of the stop (threads
// ending, files closing) fits in what is left of 10 s.
inline constexpr DWORD kWaitBudgetMs = 7000;

// The stop of a project begins and ends; nested calls (child projects)
// count, the first starts the clock.
void Begin();
void End();
bool Running();
// What is left of `boundMs` counted from the stop's start; `boundMs` itself
// while no stop runs.
DWORD Left(DWORD boundMs);
// The tick a writer counts its own stop bound from, so that the bound ends
// with the shared budget: its own stop tick when no stop runs or when its
// bound ends first.
DWORD WriterStopTick(DWORD ownTick, DWORD ownBoundMs);

}  // namespace stopdeadline
