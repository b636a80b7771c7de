// The job's automation object and the job's side of their ownership.
#include "platform/platform.h"

#include "driver/app/JobInterface.h"
#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TarkonDriverApp.h"
#include "driver/app/WorkThread.h"

#include <cmath>
#include <mutex>

namespace {

// One mutex serves the automation pointers of all jobs: GetDispatch, ReleaseAutomation and
// OnFinalRelease change automationObject and automationDispatch only under it. It is not
// recursive, so code that holds it must not call back into one of these three.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

BSTR Bstr(const std::u16string& text) { return plat::AllocBstr(text); }

}  // namespace

// ---- the job's side

LPDISPATCH CJob::GetDispatch(bool addRef) {
    // The lock spans the test, the creation and the AddRef. Two threads asking at once get the
    // same object, and ReleaseAutomation cannot take the pointers away between the test and the
    // AddRef.
    std::lock_guard<std::mutex> guard(CreationLock());
    if (!automationObject) {
        // The job keeps two references: the new object's own and the one
        // taken with its IDispatch.
        automationObject = new CJobInterface(this);
        automationDispatch = automationObject->GetIDispatch(TRUE);
    }
    // The job's own two references are never handed out. A caller that passes true must release
    // the one added here; a caller that passes false borrows the pointer, which stays good only as
    // long as the job keeps its object.
    if (addRef) automationDispatch->AddRef();
    return automationDispatch;
}

// Takes the pointers off the job under the lock, then cuts the object's link and gives up the
// job's two references. Without outside holders the count goes 2, 1, 0 and the object ends here;
// with one script reference it goes from 3 to 1 and the object lives on without a job. A job that
// never made an object returns early.
void CJob::ReleaseAutomation() {
    CJobInterface* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(CreationLock());
        object = automationObject;
        automationObject = nullptr;
        automationDispatch = nullptr;
    }
    if (!object) return;
    // A script may still hold the object: it must not reach this job again.
    object->JobGone();
    // These must follow JobGone: the second release can be the last one, and OnFinalRelease would
    // then still find the job and might delete it in the middle of this call.
    object->InternalRelease();
    object->InternalRelease();
}

// ---- the object

CJobInterface::CJobInterface(CJob* job) : m_job(job) { EnableAutomation(); }

// The accessors of this class use m_job without testing it. They rely on IsInvokeAllowed, which
// the framework asks before it dispatches a call and which refuses from here on.
void CJobInterface::JobGone() {
    m_jobGone = true;
    m_job = nullptr;
}

// Reached with m_job still set when the count falls to zero without ReleaseAutomation. The job
// then forgets this object and may be deleted along with it; after JobGone the job is left alone.
void CJobInterface::OnFinalRelease() {
    if (CJob* job = m_job) {
        m_job = nullptr;
        {
            std::lock_guard<std::mutex> guard(CreationLock());
            // The comparison leaves the pointers as they are when the job already refers to a
            // different object.
            if (job->automationObject == this) {
                job->automationObject = nullptr;
                job->automationDispatch = nullptr;
            }
        }
        const bool automationJob = (job->state & CJob::AutomationSingleType) != 0;
        // The job goes with its object in two cases: it is an initialised job of the
        // AutomationSingleType kind, or its deletion was put off (deferredDelete). Any other job
        // outlives the object and can make a new one through GetDispatch.
        if ((automationJob && job->IsInitialised()) || job->deferredDelete) {
            job->deferredDelete = 0;
            delete job;
        }
    }
    // Has to come last, because the base class destroys the object and no member may be touched
    // afterwards.
    CCmdTarget::OnFinalRelease();
}

BOOL CJobInterface::IsInvokeAllowed(DISPID) { return m_job && !m_jobGone ? TRUE : FALSE; }

BOOL CJobInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_IJobInterface;
    return TRUE;
}

BOOL CJobInterface::GetWriteOutputsAtStartup() { return m_job->outputAtStartup ? TRUE : FALSE; }
BSTR CJobInterface::GetName() { return Bstr(m_job->name); }

// Null while the job is attached to no station; GetStation answers an empty string in the same
// case.
LPDISPATCH CJobInterface::GetStationObject() {
    return m_job->station ? m_job->station->GetStationDispatch(true) : nullptr;
}

BSTR CJobInterface::GetStation() { return Bstr(m_job->station ? m_job->station->name : std::u16string()); }
BYTE CJobInterface::GetTaskType() { return BYTE(m_job->taskType); }

// Joins the variable names with the separator that GetVariableListSeparator reports, so the
// entries A and B give "A;B". The job's lock is held throughout because merging a tag can append
// to the list.
BSTR CJobInterface::GetFlatVariableList() {
    std::u16string result;
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(m_job->Lock());
    for (const std::u16string& entry : m_job->variableList) {
        if (!result.empty()) result += u";";
        // The host may rewrite the name (a member's number to its name).
        char16_t buffer[251] = {};
        // At most 250 characters are copied into the zero-filled 251, so the text stays terminated
        // and a longer name is cut. The callback works on this copy, which leaves the job's own
        // list unchanged.
        entry.copy(buffer, 250);
        if (app && app->variableInfoCallback) {
            LONG type = 0;
            DWORD size = 0;
            UINT_PTR address = 0;
            app->variableInfoCallback(app->hostCookie, buffer, &type, &size, &address);
        }
        result += buffer;
    }
    return Bstr(result);
}

BSTR CJobInterface::GetVariableListSeparator() { return Bstr(u";"); }
BSTR CJobInterface::GetConditionalVariable() { return Bstr(m_job->conditionalVariable); }

// The job records a tick count, not a clock time, so the time is worked back from now. A DATE
// counts days, hence the 86400 seconds; now is first rounded to a whole second. A job that has not
// been executed yet answers 0.
DOUBLE CJobInterface::GetLastExecutionTime() {
    if (!(m_job->state & CJob::Executed)) return 0.0;
    const DOUBLE now = std::floor(tarkon::GetCurrentDate() * 86400.0 + 0.5) / 86400.0;
    // Unsigned subtraction stays right when the tick count wraps, provided that less than about
    // 49.7 days have passed. The division drops part seconds: 7500 ms counts as 7.
    const DWORD elapsed = (GetTickCount() - m_job->lastExecution) / 1000;
    return now - DOUBLE(elapsed) / 86400.0;
}

// Hands the job to the work thread's RunJobNow and passes on its answer; FALSE also when there is
// no application or no work thread.
BOOL CJobInterface::Execute(LONG argument) {
    CTarkonDriverApp* app = GetDriverApp();
    CDirtyWorkThread* work = app ? app->WorkThread() : nullptr;
    return work && work->RunJobNow(m_job, 1, DWORD(argument)) ? TRUE : FALSE;
}

BOOL CJobInterface::IsValid() { return m_job->IsInitialised() ? TRUE : FALSE; }
BOOL CJobInterface::GetSwapBytes() { return m_job->swapBytes ? TRUE : FALSE; }
BOOL CJobInterface::GetSwapWords() { return m_job->swapWords ? TRUE : FALSE; }
LONG CJobInterface::GetPollingTime() { return LONG(m_job->pollingTime); }

// currentInterval is the interval in force. It follows this setting at once if the job is in use;
// otherwise the new time is only stored. SetPollingTimeNoInUse is the mirror image for a job not
// in use.
void CJobInterface::SetPollingTime(LONG ms) {
    m_job->pollingTime = DWORD(ms);
    if (m_job->IsInUse()) m_job->currentInterval = DWORD(ms);
}

LONG CJobInterface::GetPollingTimeNoInUse() { return LONG(m_job->pollingTimeNotInUse); }

void CJobInterface::SetPollingTimeNoInUse(LONG ms) {
    m_job->pollingTimeNotInUse = DWORD(ms);
    if (!m_job->IsInUse()) m_job->currentInterval = DWORD(ms);
}

LONG CJobInterface::GetTotalSizeBytes() { return LONG(m_job->totalSize); }
BOOL CJobInterface::GetAutoDelete() { return (m_job->state & CJob::AutoDelete) ? TRUE : FALSE; }
BOOL CJobInterface::GetInUse() { return m_job->IsInUse() ? TRUE : FALSE; }

// Answers from previousImage without contacting the device. An AutomationSingleType job gives one
// typed value, any other a byte array with lower bound 0. The result stays VT_EMPTY when the job
// has no size or the array cannot be made.
VARIANT CJobInterface::GetReadByteBuffer() {
    VARIANT out;
    VariantInit(&out);
    const DWORD size = m_job->totalSize;
    if (size == 0) return out;
    std::vector<BYTE> image(m_job->previousImage);
    // Brings the copy to exactly totalSize, filling with zeros where the image is shorter, so the
    // memcpy below has enough to read.
    image.resize(size);
    if (m_job->state & CJob::AutomationSingleType) {
        // An unnamed tag at offset 0 that covers the whole block lets the ordinary tag conversion
        // handle it.
        CTag whole(u"", SHORT(m_job->dataType), 0);
        whole.size = size;
        m_job->BytesToVariant(whole, image.data(), out);
        return out;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!array) return out;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        memcpy(data, image.data(), size);
        SafeArrayUnaccessData(array);
    }
    out.vt = VT_ARRAY | VT_UI1;
    // The array now belongs to the VARIANT, and whoever clears that frees it.
    out.parray = array;
    return out;
}

// Fills pendingBlock and raises blockWriteRequested; the exchange itself is not started here. The
// answer is TRUE on every path, so it does not tell the caller whether a write was requested.
BOOL CJobInterface::SetWriteByteBuffer(VARIANT* value) {
    VARIANT copy;
    VariantInit(&copy);
    // Copies the value and resolves a by-reference argument, so the code below sees plain types
    // only. The copy is owned here and is cleared at the end.
    if (!value || FAILED(VariantCopyInd(&copy, value))) return TRUE;
    const DWORD size = m_job->totalSize;
    std::lock_guard<std::recursive_mutex> guard(m_job->Lock());
    m_job->pendingBlock.resize(size);
    if (m_job->state & CJob::AutomationSingleType) {
        CTag whole(u"", SHORT(m_job->dataType), 0);
        whole.size = size;
        if (size) m_job->VariantToBytes(whole, copy, m_job->pendingBlock.data());
        m_job->blockWriteRequested = 1;
    } else if (copy.vt & VT_ARRAY) {
        SAFEARRAY* array = copy.parray;
        LONG upper = -1;
        if (array && SUCCEEDED(SafeArrayLock(array))) {
            SafeArrayGetUBound(array, 1, &upper);
            // An upper bound of -1 means an empty array and copies nothing. For a byte array the
            // shorter side decides: 10 elements into a block of 16 copy 10 bytes, 20 elements copy
            // 16.
            const DWORD available = upper < 0 ? 0 : DWORD(upper) + 1;
            const DWORD bytes =
                std::min({size, available, DWORD(array->cbElements ? available * array->cbElements : 0)});
            if (bytes) memcpy(m_job->pendingBlock.data(), array->pvData, bytes);
            SafeArrayUnlock(array);
            m_job->blockWriteRequested = 1;
        }
    } else {
        VARIANT text;
        VariantInit(&text);
        // Any other value goes in as text, one byte per character and cut at the block's end: the
        // number 123 becomes the bytes 31 32 33 hex.
        if (SUCCEEDED(VariantChangeType(&text, &copy, 0, VT_BSTR))) {
            const std::string narrow = plat::ToLatin1LowByte(std::u16string(plat::BstrView(text.bstrVal)));
            for (size_t i = 0; i < narrow.size() && i < size; ++i) m_job->pendingBlock[i] = BYTE(narrow[i]);
        }
        VariantClear(&text);
        m_job->blockWriteRequested = 1;
    }
    VariantClear(&copy);
    return TRUE;
}

BSTR CJobInterface::ToString() { return Bstr(m_job->FormatDynamicSettings()); }
LONG CJobInterface::GetMaxByteSize() { return LONG(m_job->GetMaxByteSize()); }
BOOL CJobInterface::HasBeenExecuted() { return (m_job->state & CJob::Executed) ? TRUE : FALSE; }

// SerializeXML is virtual, so the protocol's own settings land inside the XMLSettings element as
// well. IntoElem and OutOfElem must stay paired around it.
BSTR CJobInterface::GetXMLSettings() {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"XMLSettings");
    ar.IntoElem();
    m_job->SerializeXML(ar);
    ar.OutOfElem();
    return plat::AllocBstr(std::u16string_view(ar.GetDoc()));
}

// The numbers are the dispatch identifiers by which clients may have bound the members, so an
// existing one must not be reused or changed. SetNotSupported makes a property read-only; the two
// polling times are the only ones with a setter.
BEGIN_DISPATCH_MAP(CJobInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CJobInterface, "WriteOutputsAtStartup", 24, GetWriteOutputsAtStartup, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(CJobInterface, "Name", 1, GetName, SetNotSupported, VT_BSTR)
DISP_FUNCTION_ID(CJobInterface, "GetStationObject", 2, GetStationObject, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(CJobInterface, "Station", 3, GetStation, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(CJobInterface, "TaskType", 4, GetTaskType, SetNotSupported, VT_UI1)
DISP_FUNCTION_ID(CJobInterface, "GetFlatVariableList", 5, GetFlatVariableList, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CJobInterface, "GetVariableListSeparator", 6, GetVariableListSeparator, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CJobInterface, "ConditionalVariable", 7, GetConditionalVariable, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(CJobInterface, "LastExecutionTime", 8, GetLastExecutionTime, SetNotSupported, VT_DATE)
DISP_FUNCTION_ID(CJobInterface, "Execute", 9, Execute, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CJobInterface, "IsValid", 10, IsValid, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CJobInterface, "SwapBytes", 11, GetSwapBytes, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(CJobInterface, "SwapWords", 12, GetSwapWords, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(CJobInterface, "PollingTime", 13, GetPollingTime, SetPollingTime, VT_I4)
DISP_PROPERTY_EX_ID(CJobInterface, "PollingTimeNoInUse", 14, GetPollingTimeNoInUse, SetPollingTimeNoInUse, VT_I4)
DISP_FUNCTION_ID(CJobInterface, "GetTotalSizeBytes", 15, GetTotalSizeBytes, VT_I4, VTS_NONE)
DISP_PROPERTY_EX_ID(CJobInterface, "AutoDelete", 16, GetAutoDelete, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(CJobInterface, "InUse", 17, GetInUse, SetNotSupported, VT_BOOL)
DISP_FUNCTION_ID(CJobInterface, "GetReadByteBuffer", 18, GetReadByteBuffer, VT_VARIANT, VTS_NONE)
DISP_FUNCTION_ID(CJobInterface, "SetWriteByteBuffer", 19, SetWriteByteBuffer, VT_BOOL, VTS_PVARIANT)
DISP_FUNCTION_ID(CJobInterface, "ToString", 20, ToString, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CJobInterface, "GetMaxByteSize", 21, GetMaxByteSize, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CJobInterface, "HasBeenExecuted", 22, HasBeenExecuted, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CJobInterface, "GetXMLSettings", 23, GetXMLSettings, VT_BSTR, VTS_NONE)
END_DISPATCH_MAP()
