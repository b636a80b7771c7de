// The animation's texts in the program's string table: the "variable not
// found" message and the action names it names.
#include "platform/platform.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Pairs numeric IDs with the animation's message and action-name texts and hands them to the
// shared string table. The %s order differs between the messages: 1519 takes variable, action,
// object, screen, while the empty-range text takes animation, object, variable.
const StringResource kAnimationStrings[] = {
    {1519, u"Cannot find the variable '%s', action '%s', object '%s', Screen '%s'"},
    {4704, u"Visible"},
    {4705, u"Background Color"},
    {4706, u"Edge-Text Color"},
    {4707, u"Move Horizontal X"},
    {4708, u"Move Vertical Y"},
    {4709, u"Scale"},
    {4710, u"Filling Color"},
    {4711, u"Filling"},
    {4713, u"Starting Line X"},
    {4714, u"Starting Line Y"},
    {4715, u"Ending Line X"},
    {4716, u"Ending Line Y"},
    {4717, u"Bitmap List"},
    {4718, u"Linked Text"},
    {4720, u"Filling Threshold Min"},
    {4721, u"Filling Threshold Max"},
    {4730, u"Composed Movement"},
    {4755, u"Color List"},
    {4786, u"Linked Text Format Variable"},
    {IDS_ANIMATION_EMPTY_RANGE,
     u"The animation '%s' of the object '%s' has an empty value range (variable '%s'): it is not applied"},
};
}  // namespace

// May be called repeatedly and from several threads: call_once lets one registration complete, and
// if that throws, the next call tries again.
void RegisterAnimationStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kAnimationStrings); });
}
