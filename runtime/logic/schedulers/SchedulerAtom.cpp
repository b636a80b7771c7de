// CSchedulerAtom: one time range of a weekly plan.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerAtom.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

// Keeps one time range of a day, with the variable name and value text that go with it, and moves
// it to and from XML attributes. Times are separate hour and minute fields in which a negative
// number means unset, and Contains turns them into minutes of the day to compare. The copy leaves
// out Flags and Command because each object deletes its own command, so a shared pointer would be
// deleted twice.
CSchedulerAtom::CSchedulerAtom(const CSchedulerAtom& other)
    : StartHour(other.StartHour), StartMin(other.StartMin), EndHour(other.EndHour), EndMin(other.EndMin),
      Variable(other.Variable), Value(other.Value) {}

CSchedulerAtom::~CSchedulerAtom() { DeleteCommand(); }

void CSchedulerAtom::DeleteCommand() {
    // The command interpreter header is included so that the type is complete here and its
    // destructor runs.
    delete Command;
    // Cleared so that a second call, or the destructor after an explicit call, deletes nothing.
    Command = nullptr;
}

bool CSchedulerAtom::Contains(int hour, int minute) const {
    if (!HasStart()) return false;
    // With 8:30 to 12:00 the limits are 510 and 720, so 12:00 is inside and 12:01, which is 721,
    // is outside.
    const int now = hour * 60 + minute;
    if (now < StartHour * 60 + StartMin) return false;
    return !HasEnd() || now <= EndHour * 60 + EndMin;
}

void CSchedulerAtom::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        CString text;
        text.Format(u"%d", StartHour);
        ar.SetAttrib(u"StartHour", text);
        text.Format(u"%d", StartMin);
        ar.SetAttrib(u"StartMin", text);
        text.Format(u"%d", EndHour);
        ar.SetAttrib(u"EndHour", text);
        text.Format(u"%d", EndMin);
        ar.SetAttrib(u"EndMin", text);
        ar.SetAttrib(u"Variable", Variable);
        ar.SetAttrib(u"Value", Value);
        return;
    }
    ar.ReadLongAttrib(u"StartHour", StartHour);
    ar.ReadLongAttrib(u"StartMin", StartMin);
    ar.ReadLongAttrib(u"EndHour", EndHour);
    ar.ReadLongAttrib(u"EndMin", EndMin);
    CString text = ar.GetAttrib(u"Variable");
    // A missing or empty attribute leaves the text the object already had.
    if (!text.IsEmpty()) Variable = text;
    text = ar.GetAttrib(u"Value");
    if (!text.IsEmpty()) Value = text;
}
