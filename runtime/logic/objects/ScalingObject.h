// CScalingObject: keeps a raw and a scaled variable in step through a linear
// conversion, extended past the raw range by a table of further points. The
// project that owns the scalings implements IScalingProject; all conversions
// after the start run on the scaling thread (ScalingThread.h).
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/logic/objects/OwnedCmdTarget.h"
#include "runtime/logic/objects/AtomicFlags.h"

#include <atomic>
#include <vector>

class CDBVariableDoc;
class CScalingCmdTarget;
class CScalingObject;
class CScalingThread;
namespace markup {
class CMarkupArchive;
}

// The project as its scalings see it.
class IScalingProject {
public:
    virtual ~IScalingProject() = default;
    virtual CWdeDoc* GetDocument() = 0;
    virtual CDBVariableDoc* GetDatabase() = 0;
    // Null while the project has no scaling thread.
    virtual CScalingThread* GetScalingThread() = 0;
    virtual std::vector<CScalingObject*> GetRunTimeScalings() = 0;
    // Takes a definition out of the project's list (it is not deleted).
    virtual void RemoveScalingDefinition(CScalingObject* scaling) = 0;
};

// One point of the table.
class CNonLinearScaleObject {
public:
    CNonLinearScaleObject() = default;
    CNonLinearScaleObject(double raw, double scaled) : Raw(raw), Scaled(scaled) {}
    virtual ~CNonLinearScaleObject() = default;
    // Reads the item's "Data" element; a missing attribute keeps the value.
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    double Raw = 10000.0;
    double Scaled = 1000.0;
};

class CScalingObject : public CPropertyBaseUpdater {
public:
    enum : BYTE {
        SCALING_ENABLED = 0x01,
        SCALING_RUNNING = 0x02,
        SCALING_BUSY = 0x04,
        SCALING_RAW_REVERSED = 0x08,
        SCALING_SCALED_REVERSED = 0x10,
    };

    explicit CScalingObject(IScalingProject* project);
    ~CScalingObject() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 108; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar);

    // TRUE when the scaling runs: both variables found, neither range
    // degenerate. Converts once on the calling thread.
    BOOL Start();
    void ScaleForward();
    void ScaleInverse();
    // Drops both in-use marks (the stop and the re-initialisation).
    void ReleaseLinks();
    // Deletes the scaling now, or hands its deletion to the automation
    // object while scripts still hold that.
    void Destroy();

    bool HasFlag(BYTE bit) const { return HasFlagBit(m_flags, bit); }
    void SetFlag(BYTE bit, bool on) { SetFlagBit(m_flags, bit, on); }
    IScalingProject* GetProject() const { return m_project; }

    CString Name, RawVar, ScaledVar;
    double DeadBand = -1.0, DeadBandHigh = -1.0;
    double RawMin = 0.0, RawMax = 1000.0, ScaledMin = 0.0, ScaledMax = 100.0;
    std::vector<CNonLinearScaleObject> Table;

    // What the last conversions read and used.
    double LastScaled = 0.0, LastRaw = 0.0;
    double SegmentRawLow = 0.0, SegmentRawHigh = 0.0, SegmentScaledLow = 0.0, SegmentScaledHigh = 0.0;

private:
    friend class CScalingCmdTarget;
    friend class COwnedCmdTarget<CScalingObject>;
    static double ReadLink(CDBVariablePlusBit& link);
    // The scaled value of a raw reading; keeps the segment it used.
    double Convert(double raw);

    std::atomic<BYTE> m_flags{SCALING_ENABLED};
    COwnedAutomation<CScalingCmdTarget, CScalingObject> m_automation;
    IScalingProject* m_project;
    CDBVariablePlusBit m_rawLink, m_scaledLink;
    std::atomic<CDBVariableObj*> m_rawWatched{nullptr}, m_scaledWatched{nullptr};
};
