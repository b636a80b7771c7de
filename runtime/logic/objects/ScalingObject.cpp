// Scalings: settings, start, the notification and both conversions.
#include "platform/platform.h"

#include "runtime/logic/objects/ScalingObject.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/EventStrings.h"
#include "runtime/logic/objects/ScalingCmdTarget.h"
#include "runtime/logic/objects/ScalingThread.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

void CNonLinearScaleObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Data");
        ar.SetDoubleAttrib(u"raw", Raw);
        ar.SetDoubleAttrib(u"scaled", Scaled);
        return;
    }
    if (!ar.FindElem(u"Data")) return;
    ar.ReadDoubleAttrib(u"raw", Raw);
    ar.ReadDoubleAttrib(u"scaled", Scaled);
}

CScalingObject::CScalingObject(IScalingProject* project) : m_project(project) { RegisterEventStrings(); }

CScalingObject::~CScalingObject() {
    m_automation.Detach();
    ReleaseLinks();
    Table.clear();
}

void CScalingObject::Destroy() {
    if (!m_automation.HandDeletionOver()) delete this;
}

int CScalingObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(IDS_SCALING_TYPE);
    return 108;
}

void CScalingObject::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto& other = dynamic_cast<const CScalingObject&>(source);
    Name = other.Name;
    ScaledVar = other.ScaledVar;
    RawVar = other.RawVar;
    const BYTE kept = SCALING_ENABLED | SCALING_RUNNING;
    m_flags = BYTE((m_flags.load() & ~kept) | (other.m_flags.load() & kept));
    DeadBand = other.DeadBand;
    DeadBandHigh = other.DeadBandHigh;
    RawMin = other.RawMin;
    RawMax = other.RawMax;
    ScaledMin = other.ScaledMin;
    ScaledMax = other.ScaledMax;
    Table = other.Table;
}

CWdeDoc* CScalingObject::GetProjectDoc() { return m_project ? m_project->GetDocument() : nullptr; }

void CScalingObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && m_project) m_project->RemoveScalingDefinition(this);
    if (!keepObject) Destroy();
}

BOOL CScalingObject::GetUsedVariables(CStringList& list) {
    for (const CString* name : {&ScaledVar, &RawVar})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    ReplaceAliasesInList(list);
    return TRUE;
}

void CScalingObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", Name.GetString());
        ar.SetAttrib(u"RawVar", RawVar.GetString());
        ar.SetAttrib(u"ScaledVar", ScaledVar.GetString());
        ar.SetDoubleAttrib(u"DeadBand", DeadBand);
        ar.SetDoubleAttrib(u"DeadBandHigh", DeadBandHigh);
        ar.SetDoubleAttrib(u"RawMin", RawMin);
        ar.SetDoubleAttrib(u"RawMax", RawMax);
        ar.SetDoubleAttrib(u"ScaledMin", ScaledMin);
        ar.SetDoubleAttrib(u"ScaledMax", ScaledMax);
        ar.SetAttrib(u"Enabled", HasFlag(SCALING_ENABLED) ? u"1" : u"0");
        // Each point is written as the reader expects it back.
        ar.AddElem(u"List");
        ar.IntoElem();
        for (CNonLinearScaleObject& point : Table) {
            ar.AddElem(u"Item");
            ar.IntoElem();
            point.SerializeXML(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"Name")) {
        Name = ar.GetData();
        CString text = ar.GetAttrib(u"RawVar");
        if (!text.IsEmpty()) RawVar = text;
        text = ar.GetAttrib(u"ScaledVar");
        if (!text.IsEmpty()) ScaledVar = text;
        ar.ReadDoubleAttrib(u"DeadBand", DeadBand);
        // Files without the high end use one dead-band value for both.
        DeadBandHigh = DeadBand;
        ar.ReadDoubleAttrib(u"DeadBandHigh", DeadBandHigh);
        ar.ReadDoubleAttrib(u"RawMin", RawMin);
        ar.ReadDoubleAttrib(u"RawMax", RawMax);
        ar.ReadDoubleAttrib(u"ScaledMin", ScaledMin);
        ar.ReadDoubleAttrib(u"ScaledMax", ScaledMax);
        bool enabled = HasFlag(SCALING_ENABLED);
        ar.ReadBoolAttrib(u"Enabled", enabled);
        SetFlag(SCALING_ENABLED, enabled);
    }
    Table.clear();
    ar.ResetMainPos();
    if (ar.FindElem(u"List")) {
        ar.IntoElem();
        // One scratch point for all items: what an item lacks, the one
        // before gave.
        CNonLinearScaleObject scratch;
        while (ar.FindElem(u"Item")) {
            ar.IntoElem();
            scratch.SerializeXML(ar);
            ar.OutOfElem();
            Table.push_back(scratch);
        }
        ar.OutOfElem();
    }
}

// ---- Run time -------------------------------------------------------------------------------

void CScalingObject::ReleaseLinks() {
    m_scaledLink.ReleaseInUse();
    m_rawLink.ReleaseInUse();
}

BOOL CScalingObject::Start() {
    SetFlag(SCALING_RUNNING | SCALING_BUSY, false);
    CDBVariableDoc* database = m_project ? m_project->GetDatabase() : nullptr;
    for (CDBVariablePlusBit* link : {&m_scaledLink, &m_rawLink}) {
        link->ReleaseInUse();
        link->Variable = nullptr;
        link->Bit = 255;
    }
    m_rawWatched = nullptr;
    m_scaledWatched = nullptr;

    rtdb::VariableReference scaled, raw;
    if (database && !ScaledVar.IsEmpty()) scaled = database->GetVariableReference(ScaledVar);
    if (!scaled.variable) {
        GetGlobalData().LogSystemMessage(IDS_SCALING_VARIABLE_MISSING, LOG_COLOUR_ALARM, ScaledVar, Name);
        return FALSE;
    }
    if (database && !RawVar.IsEmpty()) raw = database->GetVariableReference(RawVar);
    if (!raw.variable) {
        GetGlobalData().LogSystemMessage(IDS_SCALING_VARIABLE_MISSING, LOG_COLOUR_ALARM, RawVar, Name);
        return FALSE;
    }
    m_scaledLink.Variable = scaled.variable;
    m_scaledLink.Bit = scaled.bit;
    m_rawLink.Variable = raw.variable;
    m_rawLink.Bit = raw.bit;

    if (RawMin != RawMax && ScaledMin != ScaledMax) {
        SetFlag(SCALING_RUNNING, true);
        SetFlag(SCALING_RAW_REVERSED, RawMin > RawMax);
        SetFlag(SCALING_SCALED_REVERSED, ScaledMin > ScaledMax);
        ScaleForward();
        m_scaledWatched = scaled.variable;
        m_rawWatched = raw.variable;
        m_scaledLink.AcquireInUse(this);
        m_rawLink.AcquireInUse(this);
    }
    return HasFlag(SCALING_RUNNING) ? TRUE : FALSE;
}

void CScalingObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (!variable || changer == this || !HasFlag(SCALING_ENABLED) || !HasFlag(SCALING_RUNNING)) return;
    const bool forward = variable == m_rawWatched.load();
    if (!forward && variable != m_scaledWatched.load()) return;
    CScalingThread* thread = m_project ? m_project->GetScalingThread() : nullptr;
    CLockThreadPointer pin(thread);
    if (!pin.IsPinned()) return;  // the thread ends or is missing: the change is dropped
    if (forward)
        thread->QueueForward(this);
    else
        thread->QueueInverse(this);
}

double CScalingObject::ReadLink(CDBVariablePlusBit& link) {
    if (!link.Variable) return 0.0;
    return link.Bit == 255 ? link.Variable->GetValueAsDouble() : link.Variable->GetBitAsDouble(link.Bit);
}

double CScalingObject::Convert(double r) {
    double rawLow = RawMin, rawHigh = RawMax, scaledLow = ScaledMin, scaledHigh = ScaledMax;
    // Outside the range at the low end of a normal range, or past the table at
    // the far end: a dead-band value, no segment.
    const bool reversed = RawMin > RawMax;
    const bool beforeStart = reversed ? r > RawMin : r < RawMin;
    const bool pastEnd = reversed ? r < RawMax : r > RawMax;
    if (beforeStart) return reversed ? DeadBandHigh : DeadBand;
    if (pastEnd) {
        bool closed = false;
        rawLow = RawMax;
        scaledLow = ScaledMax;
        for (const CNonLinearScaleObject& point : Table) {
            if (reversed ? r >= point.Raw : r <= point.Raw) {
                rawHigh = point.Raw;
                scaledHigh = point.Scaled;
                closed = true;
                break;
            }
            rawLow = point.Raw;
            scaledLow = point.Scaled;
        }
        if (!closed) return reversed ? DeadBand : DeadBandHigh;
    }
    SegmentRawLow = rawLow;
    SegmentRawHigh = rawHigh;
    SegmentScaledLow = scaledLow;
    SegmentScaledHigh = scaledHigh;
    // Two equal table points close no interval: the segment's low end holds.
    if (rawHigh == rawLow) return scaledHigh;
    return scaledLow + (r - rawLow) * (scaledHigh - scaledLow) / (rawHigh - rawLow);
}

void CScalingObject::ScaleForward() {
    const double r = ReadLink(m_rawLink);
    LastRaw = r;
    if (!m_scaledLink.Variable) return;
    CDBVariableObj* scaled = m_scaledLink.Variable;
    // The scaled value is only as good as its source: a level that lost its
    // PLC must not go on reading as good in percent. Value and quality are
    // one change: stored one after the other, the listeners (events, the
    // logger, the stations) saw the new value with the old quality first, a
    // recovered level as bad for a moment. A bit or element of the scaled
    // variable leaves the quality of the rest of it alone.
    if (m_scaledLink.Bit != 255 || !m_rawLink.Variable) {
        scaled->SetValueOfBit(Convert(r), m_scaledLink.Bit, this, 0);
        return;
    }
    const WORD quality = m_rawLink.Variable->GetQuality();
    if (scaled->SetValueDouble(Convert(r), this, &quality)) return;
    if (scaled->GetQuality() != quality) scaled->SetQuality(quality, this, nullptr, nullptr);
}

void CScalingObject::ScaleInverse() {
    const double s = ReadLink(m_scaledLink);
    LastScaled = s;
    // A reversed scaled range admits the values between its ends as a normal
    // one does.
    const double low = std::min(ScaledMin, ScaledMax), high = std::max(ScaledMin, ScaledMax);
    if (s < low || s > high || ScaledMin == ScaledMax || !m_rawLink.Variable) return;
    const double r = RawMin + (s - ScaledMin) * (RawMax - RawMin) / (ScaledMax - ScaledMin);
    m_rawLink.Variable->SetValueOfBit(r, m_rawLink.Bit, this, 0);
}

IDispatch* CScalingObject::GetIDispatch(BOOL addRef) { return m_automation.Get(this, addRef); }
