// Jobs and tags: settings in the XML archive and as a dynamic-settings text,
// the block layout, in-use and polling times, write requests, merging, the
// exchange phases (read, write in contiguous runs, block output), and the
// conversions between the block's bytes and the host's values.
//
// A job keeps three images of its block, all in the host's byte order:
// previousImage is the block as last read or written (a read passes on only
// the tags whose bytes differ from it), outputImage the block that a
// block-output job last built, workBuffer the bytes of the exchange under
// way. The device's order (swapBytes, swapWords) exists only for the moment
// of a transfer.
#include "platform/platform.h"

#include "driver/app/Job.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Station.h"
#include "driver/app/TarkonDriverApp.h"

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using tarkon::ReadFlag;
using tarkon::ReadText;
using tarkon::WriteFlag;

namespace {

// "%d" / "%u" as the C runtime scans them from pos: blanks, a sign, digits.
bool ScanNumber(const std::u16string& text, size_t pos, long long& out) {
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) negative = text[pos++] == u'-';
    if (pos >= text.size() || text[pos] < u'0' || text[pos] > u'9') return false;
    long long v = 0;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos)
        v = std::min<long long>(v * 10 + (text[pos] - u'0'), 0xFFFFFFFFll);
    out = negative ? -v : v;
    return true;
}

// The number after key: not there -> found false; there without a number
// -> false.
bool NumberAfter(const std::u16string& text, const std::u16string& key, bool& found, long long& value) {
    size_t at = text.find(key);
    found = at != std::u16string::npos;
    return !found || ScanNumber(text, at + key.size(), value);
}

// Array and structure tags travel as a byte array.
bool ByteArrayOf(const BYTE* bytes, DWORD size, VARIANT& value) {
    if (size == 0) return false;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!array) return false;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, bytes, size);
    SafeArrayUnaccessData(array);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    return true;
}

size_t ElementWidth(VARTYPE element) {
    switch (element) {
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_R8: return 8;
    default: return 1;
    }
}

// An array of any element type is taken as its raw bytes, as far as both the
// array and the tag reach.
void CopyArrayBytes(const VARIANT& value, BYTE* bytes, size_t room) {
    const size_t width = ElementWidth(VARTYPE(value.vt & ~VT_ARRAY));
    LONG upper = -1;
    SafeArrayGetUBound(value.parray, 1, &upper);
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
        std::memcpy(bytes, data, std::min<size_t>(room, width * size_t(upper + 1)));
        SafeArrayUnaccessData(value.parray);
    }
}

}  // namespace

CTag::CTag(const std::u16string& tagName, SHORT tagType, DWORD tagOffset)
    : name(tagName), type(tagType), offset(tagOffset) {}

CTag::CTag(const CTag& other) : CObject() { *this = other; }

CTag& CTag::operator=(const CTag& other) {
    name = other.name;
    flags = other.flags;
    type = other.type;
    offset = other.offset;
    size = other.size;
    timeStamp = other.timeStamp;
    return *this;
}

void CTag::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.SetAttrib(u"variable", name.c_str());
        ar.SetAttrib(u"type", unsigned(WORD(type)));
        ar.SetAttrib(u"offset", unsigned(offset));
        ar.SetAttrib(u"size", unsigned(size));
        return;
    }
    name = ReadText(ar, u"variable");
    WORD t = WORD(type);
    ar.ReadWordAttrib(u"type", t);
    type = SHORT(t);
    ar.ReadDWordAttrib(u"offset", offset);
    ar.ReadDWordAttrib(u"size", size);
}

CJob::CJob() {
    if (CTarkonDriverApp* app = GetDriverApp()) {
        pollingTime = app->PollingTime;
        pollingTimeNotInUse = app->PollingTimeNotInUse;
    }
}

CJob::~CJob() {
    ReleaseAutomation();
    Uninitialize();
    ClearTags();
}

void CJob::AttachToStation(CStation* target) {
    station = target;
    if (station) station->AddJob(this);
}

void CJob::DetachFromStation() {
    if (!station) return;
    station->RemoveJob(this);
    station = nullptr;
}

bool CJob::IsPollingDue(DWORD now) {
    if (taskType == Output) return false;
    if (!IsInUse() && currentInterval == 0) return false;
    if (pollingPausedUntil) {
        if (LONG(now - pollingPausedUntil) < 0) return false;
        pollingPausedUntil = 0;
    }
    return now - lastExecution >= currentInterval;
}

bool CJob::IsOutputDue() {
    switch (taskType) {
    case BlockOutput:
        if ((IsInUse() || currentInterval != 0) && GetTickCount() - lastExecution >= currentInterval) return true;
        return (state & HasCondition) ? IsConditionTrue() : false;
    case InputOutput:
    case Output: {
        if (outputPending & 1) return true;
        std::lock_guard<std::recursive_mutex> guard(lock);
        return !pendingWrites.empty();
    }
    default: return false;
    }
}

bool CJob::HasOutputChanged() {
    if (taskType != BlockOutput) return IsOutputDue();
    if ((state & HasCondition) && IsConditionTrue()) return true;
    return outputImage != workBuffer;
}

void CJob::SetTagInUse(const char16_t* tagName, bool inUse) {
    if (!station) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!tagName) {
        for (auto& [n, tag] : tags) tag->flags = BYTE(inUse ? tag->flags | CTag::InUse : tag->flags & ~CTag::InUse);
        state = BYTE(inUse ? state | JobInUse : state & ~JobInUse);
        currentInterval = inUse ? pollingTime : pollingTimeNotInUse;
        return;
    }
    CTag* tag = FindTag(tagName);
    if (!tag || tag->IsInUse() == inUse) return;
    tag->flags = BYTE(inUse ? tag->flags | CTag::InUse : tag->flags & ~CTag::InUse);
    if (inUse && !IsInUse()) {
        state |= JobInUse;
        currentInterval = pollingTime;
    } else if (!inUse && IsInUse()) {
        bool any = std::any_of(tags.begin(), tags.end(), [](const auto& t) { return t.second->IsInUse(); });
        if (!any) {
            state &= BYTE(~JobInUse);
            currentInterval = pollingTimeNotInUse;
        }
    }
}

void CJob::CopyFrom(const CJob& other) {
    name = other.name;
    stationName = other.stationName;
    taskType = other.taskType;
    pollingTime = other.pollingTime;
    pollingTimeNotInUse = other.pollingTimeNotInUse;
    conditionalVariable = other.conditionalVariable;
    swapBytes = other.swapBytes;
    swapWords = other.swapWords;
    state = BYTE((other.state & ~NotifyAll) | (state & NotifyAll));
    station = other.station;
    totalSize = other.totalSize;
    lastExecution = other.lastExecution;
    currentInterval = other.currentInterval;
    blockWriteRequested = other.blockWriteRequested;
    elementCount = other.elementCount;
    dataType = other.dataType;
    dynamicKey = other.dynamicKey;
    structureTags = other.structureTags;
    outputAtStartup = other.outputAtStartup;
    addressOffsetVariable = other.addressOffsetVariable;
    appliedOffset = other.appliedOffset;
    ClearTags();
    auto& source = const_cast<CJob&>(other);
    std::scoped_lock guard(source.lock, lock);
    for (const auto& [n, tag] : source.tags) tags[n] = new CTag(*tag);
    variableList = source.variableList;
}

bool CJob::ParseDynamicSettings(const std::u16string& text, int, BYTE* typeOut) {
    size_t sta = text.find(u"Sta=");
    if (text.empty() || sta == std::u16string::npos) return false;
    size_t bar = text.find(u'|', sta);
    if (bar == std::u16string::npos || bar < sta + 5) return false;
    stationName = text.substr(sta + 4, bar - sta - 4);

    bool found = false;
    long long v = 0;
    declaredDataType = -1;
    if (!NumberAfter(text, u"|Typ=", found, v)) return false;
    if (found) declaredDataType = LONG(v);
    if (!NumberAfter(text, u"|Size=", found, v)) return false;
    if (found) elementSize = DWORD(v) == 0 ? 1 : DWORD(v);
    elementCount = 0;
    if (!NumberAfter(text, u"|Elem=", found, v)) return false;
    if (found) elementCount = SHORT(v);
    dataType = declaredDataType != -1 ? BYTE(declaredDataType) : GetNativeDataType();
    taskType = InputOutput;
    if (!NumberAfter(text, u"|TaskType=", found, v)) return false;
    if (found) taskType = DWORD(v);
    outputAtStartup = 0;
    if (!NumberAfter(text, u"|StartOut=", found, v)) return false;
    if (found) outputAtStartup = v != 0;
    conditionalVariable.clear();
    size_t cv = text.find(u"CV=");
    if (cv != std::u16string::npos && cv + 3 < text.size()) {
        size_t end = text.find(u'|', cv + 3);
        conditionalVariable = plat::Trim(
            std::u16string_view(text).substr(cv + 3, end == std::u16string::npos ? std::u16string::npos : end - cv - 3),
            plat::kCSpaces);
    }
    if (typeOut) *typeOut = dataType;
    return true;
}

std::u16string CJob::FormatDynamicSettings() {
    auto number = [](long long v) { return plat::FromLatin1(std::to_string(v)); };
    std::u16string text = u"Sta=" + stationName;
    if (declaredDataType != -1) text += u"|Typ=" + number(declaredDataType);
    if (elementCount != 0) text += u"|Elem=" + number(elementCount);
    if (taskType != InputOutput) text += u"|TaskType=" + number(LONG(taskType));
    if (outputAtStartup) text += u"|StartOut=1";
    if (elementSize > 1) text += u"|Size=" + number(elementSize);
    if (!conditionalVariable.empty()) text += u"|CV=" + conditionalVariable;
    return text;
}

int CJob::CanMergeWith(CJob& candidate, CTag&, DWORD&) {
    if ((state & AutoDelete) || (candidate.state & AutoDelete)) return MergeNo;
    if (outputAtStartup != candidate.outputAtStartup || stationName != candidate.stationName) return MergeNo;
    CTarkonDriverApp* app = GetDriverApp();
    CStation* found = nullptr;
    if (!app || !app->FindStation(stationName, found) || !found) return MergeNo;
    if (conditionalVariable != candidate.conditionalVariable) return MergeNo;
    return MergeYes;
}

bool CJob::MergeTag(CJob&, CTag*, int) { return true; }

void CJob::AddTag(CTag* tag) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    tag->offset = 0;
    auto it = tags.find(tag->name);
    if (it != tags.end() && it->second != tag) delete it->second;
    tags[tag->name] = tag;
    totalSize = tag->size;
}

bool CJob::RemoveTag(int, const std::u16string& tagName) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = tags.find(tagName);
    if (it != tags.end()) {
        CTag* tag = it->second;
        if (tag->type == 11) --structureTags;
        pendingWrites.erase(std::remove(pendingWrites.begin(), pendingWrites.end(), tag), pendingWrites.end());
        writesInProgress.erase(std::remove(writesInProgress.begin(), writesInProgress.end(), tag),
                               writesInProgress.end());
        tags.erase(it);
        delete tag;
    }
    return tags.empty();
}

int CJob::CheckSize() { return ComputeLayout() > GetMaxByteSize() ? 25 : 0; }

// The address-offset variable must be a host variable of an integer type
// (host types 1..6).
bool CJob::VariablesKnown(CTarkonDriverApp& app) const {
    if (addressOffsetVariable.empty()) return true;
    LONG type = 0;
    DWORD size = 0;
    return app.GetVariableInfo(addressOffsetVariable.c_str(), type, size, 0) && type != 0 && type <= 6;
}

// Images of whole words, so that swapping words or bytes never runs past the
// end of an odd-sized block.
void CJob::AllocateImages() {
    const size_t bytes = (totalSize + 1) & ~size_t(1);
    previousImage.assign(bytes, 0);
    outputImage.assign(bytes, 0);
    workBuffer.assign(bytes, 0);
    pendingBlock.assign(bytes, 0);
}

// A block-output job sends its whole block each time: it starts from the
// host's present values, so that the first block does not zero the tags that
// no write has touched yet.
void CJob::LoadOutputImage(CTarkonDriverApp& app) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) FetchHostValue(&app, n, *tag, outputImage);
}

// Byte swapping does not apply to bit and byte tags, nor word swapping to
// word tags: a job that asks for it over such tags says so in the log.
void CJob::WarnOfIgnoredSwaps(CTarkonDriverApp& app) {
    bool bytesSeen = false, wordsSeen = false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) {
        bytesSeen |= tag->type >= 0 && tag->type <= 2;
        wordsSeen |= tag->type == 3 || tag->type == 4;
    }
    if (bytesSeen) app.LogMessage(u"Swap bytes not admitted for the task variable(s) Task: " + name);
    if (wordsSeen && swapWords) app.LogMessage(u"Swap words not admitted for the task variable(s) Task: " + name);
}

bool CJob::Initialize(bool computeLayout) {
    station = nullptr;
    state &= BYTE(~(Initialised | Executed | HasCondition));
    blockWriteRequested = 0;
    CTarkonDriverApp* app = GetDriverApp();
    if (!app || !app->FindStationOfJob(stationName)) return false;
    if (!VariablesKnown(*app)) return false;
    outputPending = outputAtStartup ? 1 : 0;
    // Jobs loaded together come due at different moments.
    if (pollingTimeNotInUse != 0)
        lastExecution = GetTickCount() - DWORD(std::rand()) % pollingTimeNotInUse;
    else
        lastExecution = 0;
    currentInterval = pollingTimeNotInUse;
    previousImage.clear();
    outputImage.clear();
    workBuffer.clear();
    pendingBlock.clear();
    if (totalSize == 0 && computeLayout) ComputeLayout();
    if (totalSize == 0) return false;
    AllocateImages();
    if (!conditionalVariable.empty()) {
        LONG type = 0;
        DWORD size = 0;
        if (app->GetVariableInfo(conditionalVariable.c_str(), type, size, 0)) state |= HasCondition;
    }
    if (taskType == BlockOutput) LoadOutputImage(*app);
    SetHostInUse(true);
    state |= Initialised | NotifyAll;
    CountStructureTags();
    if (swapBytes || swapWords) WarnOfIgnoredSwaps(*app);
    SetInitialQuality();
    return true;
}

void CJob::Uninitialize() {
    DetachFromStation();
    CTarkonDriverApp* app = GetDriverApp();
    if (IsInitialised() && app && !app->IsShuttingDown()) {
        SetHostInUse(false);
        SetHostQuality(64);
    }
    state &= BYTE(~Initialised);
}

DWORD CJob::ComputeLayout() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    CTarkonDriverApp* app = GetDriverApp();
    totalSize = 0;
    DWORD total = 0;
    for (const std::u16string& variable : variableList) {
        auto it = tags.find(variable);
        if (it == tags.end()) continue;
        CTag* tag = it->second;
        LONG type = 0;
        DWORD size = 0;
        DWORD override = DWORD(elementCount) * GetElementSize(dataType);
        if (!app || !app->GetVariableInfo(variable.c_str(), type, size, override)) {
            totalSize = 0;
            return 0;
        }
        if (elementCount == 0) {
            BYTE native = GetNativeDataType();
            if (size < GetElementSize(native)) {
                tag->type = native;
                tag->size = GetElementSize(native);
            } else {
                tag->type = SHORT(type);
                tag->size = size;
            }
        } else {
            tag->type = dataType;
            tag->size = GetElementSize(dataType);
        }
        tag->offset = total;
        total += tag->size;
    }
    totalSize = total;
    return total;
}

DWORD CJob::GetElementSize(BYTE type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 9: return 1;
    case 3:
    case 4: return 2;
    case 5:
    case 6:
    case 7: return 4;
    case 8: return 8;
    case 10: return std::max<DWORD>(elementSize, 1);
    default: return 0;
    }
}

bool CJob::IsConditionTrue() {
    if (conditionalVariable.empty()) return true;
    CTarkonDriverApp* app = GetDriverApp();
    VARIANT v, b;
    VariantInit(&v);
    VariantInit(&b);
    bool result = app && app->GetValue(conditionalVariable.c_str(), &v) &&
                  SUCCEEDED(VariantChangeType(&b, &v, 0, VT_BOOL)) && b.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    VariantClear(&b);
    return result;
}

void CJob::RequestWrite(const std::u16string& tagName) {
    if (!station || taskType == Input) return;
    bool added = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        CTag* tag = FindTag(tagName);
        if (tag && std::find(pendingWrites.begin(), pendingWrites.end(), tag) == pendingWrites.end()) {
            pendingWrites.push_back(tag);
            added = true;
        }
    }
    if (added) {
        writeRequested = 1;
        station->WakeForJob(this);
    }
}

bool CJob::QueueExecution(DWORD toFront, DWORD waitMs) {
    if (!IsInitialised() || !station) return false;
    ++executionRequests;
    return station->QueueJob(this, toFront != 0, waitMs);
}

bool CJob::IsFirstReadAwaited() {
    if ((taskType != Input && taskType != InputOutput) || !IsInitialised() || !conditionalVariable.empty() || !station)
        return false;
    bool suspended = false;
    return !station->GetStateVariableBit(CStation::StateSuspended, suspended) || !suspended;
}

// The base job has no device: its exchanges succeed after a short pause, so
// that a job without a protocol does not spin its thread.
bool CJob::ReadBlock(BYTE*, DWORD) {
    Sleep(10);
    return true;
}

bool CJob::WriteBlock(BYTE*, DWORD, DWORD) {
    Sleep(10);
    return true;
}

void CJob::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring())
        StoreXML(ar);
    else
        LoadXML(ar);
}

// A dynamic job stores its layout and tags as well; a configured job
// rebuilds them from its variable list.
void CJob::StoreXML(markup::CMarkupArchive& ar) {
    ar.AddElem(u"Name", name.c_str());
    ar.SetAttrib(u"Type", unsigned(BYTE(taskType)));
    ar.SetAttrib(u"Station", stationName.c_str());
    ar.SetAttrib(u"PollingTime", unsigned(pollingTime));
    ar.SetAttrib(u"PollingTimeNotInUse", unsigned(pollingTimeNotInUse));
    ar.SetAttrib(u"ConditionalVariable", conditionalVariable.c_str());
    WriteFlag(ar, u"SwapByte", swapBytes);
    WriteFlag(ar, u"SwapWord", swapWords);
    WriteFlag(ar, u"IsDynamic", IsDynamic());
    WriteFlag(ar, u"OutputAtStartup", outputAtStartup);
    ar.SetAttrib(u"VarAddressOffset", addressOffsetVariable.c_str());
    tarkon::WriteStringList(ar, u"VariableList", variableList);
    if (!IsDynamic()) return;
    ar.WriteIntElem(u"TotalJobSize", totalSize);
    ar.AddElem(u"TagList");
    ar.IntoElem();
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) {
        ar.AddElem(u"Tag", n.c_str());
        tag->SerializeXML(ar);
    }
    ar.OutOfElem();
}

// A dynamic job without a stored layout falls back to the variable list, as
// a configured job does: one tag per name, laid out later.
void CJob::LoadXML(markup::CMarkupArchive& ar) {
    if (ar.FindElem(u"Name")) {
        name = ar.GetData().Str();
        BYTE type = BYTE(taskType);
        ar.ReadByteAttrib(u"Type", type);
        taskType = type;
        stationName = ReadText(ar, u"Station");
        ar.ReadDWordAttrib(u"PollingTime", pollingTime);
        ar.ReadDWordAttrib(u"PollingTimeNotInUse", pollingTimeNotInUse);
        conditionalVariable = ReadText(ar, u"ConditionalVariable");
        ReadFlag(ar, u"SwapByte", swapBytes);
        ReadFlag(ar, u"SwapWord", swapWords);
        BYTE dynamic = IsDynamic();
        ReadFlag(ar, u"IsDynamic", dynamic);
        state = BYTE(dynamic ? state | Dynamic : state & ~Dynamic);
        ReadFlag(ar, u"OutputAtStartup", outputAtStartup);
        addressOffsetVariable = ReadText(ar, u"VarAddressOffset");
    }
    ClearTags();
    tarkon::ReadStringList(ar, u"VariableList", variableList);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (IsDynamic()) {
        UINT size = 0;
        if (ar.ReadLongElem(u"TotalJobSize", size)) {
            totalSize = size;
            if (ar.FindElem(u"TagList")) {
                ar.IntoElem();
                while (ar.FindElem(u"Tag")) {
                    std::u16string key = ar.GetData().Str();
                    auto* tag = new CTag;
                    tag->SerializeXML(ar);
                    auto old = tags.find(key);
                    if (old != tags.end()) delete old->second;
                    tags[key] = tag;
                }
                ar.OutOfElem();
            }
            return;
        }
    }
    for (const std::u16string& variable : variableList)
        if (!tags.count(variable)) tags[variable] = new CTag(variable, -1, 0);
}

bool CJob::BytesToVariant(const CTag& tag, const BYTE* bytes, VARIANT& value) const {
    VariantClear(&value);
    auto copy = [&](void* target, size_t n) { std::memcpy(target, bytes, std::min<size_t>(n, tag.size)); };
    switch (tag.type) {
    case 0:
        value.vt = VT_BOOL;
        value.boolVal = tag.size && bytes[0] ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case 1:
        value.vt = VT_I1;
        value.cVal = 0;
        copy(&value.cVal, 1);
        return true;
    case 2:
        value.vt = VT_UI1;
        value.bVal = 0;
        copy(&value.bVal, 1);
        return true;
    case 3:
        value.vt = VT_I2;
        value.iVal = 0;
        copy(&value.iVal, 2);
        return true;
    case 4:
        value.vt = VT_UI2;
        value.uiVal = 0;
        copy(&value.uiVal, 2);
        return true;
    case 5:
        value.vt = VT_I4;
        value.lVal = 0;
        copy(&value.lVal, 4);
        return true;
    case 6:
        value.vt = VT_UI4;
        value.ulVal = 0;
        copy(&value.ulVal, 4);
        return true;
    case 7:
        value.vt = VT_R4;
        value.fltVal = 0;
        copy(&value.fltVal, 4);
        return true;
    case 8:
        value.vt = VT_R8;
        value.dblVal = 0;
        copy(&value.dblVal, 8);
        return true;
    case 9: {
        // The text stops at the first zero byte.
        std::string text(reinterpret_cast<const char*>(bytes), tag.size);
        text = text.c_str();
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(plat::FromLatin1(text).c_str());
        return true;
    }
    case 10:
    case 11: return ByteArrayOf(bytes, tag.size, value);
    default: return false;
    }
}

void CJob::VariantToBytes(const CTag& tag, const VARIANT& value, BYTE* bytes) const {
    VARIANT v;
    VariantInit(&v);
    auto put = [&](VARTYPE vt, const void* source, size_t n) {
        if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT*>(&value), 0, vt)))
            std::memcpy(bytes, source, std::min<size_t>(n, tag.size));
    };
    switch (tag.type) {
    case 0:
        if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT*>(&value), 0, VT_BOOL)) && tag.size)
            bytes[0] = v.boolVal != VARIANT_FALSE ? 1 : 0;
        break;
    case 1: put(VT_I1, &v.cVal, 1); break;
    case 2: put(VT_UI1, &v.bVal, 1); break;
    case 3: put(VT_I2, &v.iVal, 2); break;
    case 4: put(VT_UI2, &v.uiVal, 2); break;
    case 5: put(VT_I4, &v.lVal, 4); break;
    case 6: put(VT_UI4, &v.ulVal, 4); break;
    case 7: put(VT_R4, &v.fltVal, 4); break;
    case 8: put(VT_R8, &v.dblVal, 8); break;
    case 9:
        if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT*>(&value), 0, VT_BSTR))) {
            std::string text = plat::ToLatin1LowByte(v.bstrVal ? std::u16string(v.bstrVal) : std::u16string());
            std::memset(bytes, 0, tag.size);
            std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), tag.size));
        }
        break;
    case 10:
    case 11:
        if (value.vt & VT_ARRAY) {
            CopyArrayBytes(value, bytes, tag.size);
        } else if (value.vt == VT_BSTR) {
            std::string text = plat::ToLatin1LowByte(value.bstrVal ? std::u16string(value.bstrVal) : std::u16string());
            std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), tag.size));
        } else {
            put(VT_UI4, &v.ulVal, 4);
        }
        break;
    default: break;
    }
    VariantClear(&v);
}

void CJob::SetHostInUse(bool inUse) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) app->SetInUse(n.c_str(), inUse);
}

void CJob::SetHostQuality(WORD quality) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) app->SetQuality(n.c_str(), quality);
}

void CJob::ClearTags() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) delete tag;
    tags.clear();
    variableList.clear();
    pendingWrites.clear();
    writesInProgress.clear();
}

void CJob::ClearTagMap() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    tags.clear();
}

int CJob::GetListTypeMask(const std::u16string& names) {
    if (names.empty()) return -1;
    CTarkonDriverApp* app = GetDriverApp();
    int mask = 0;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(u';', start);
        std::u16string variable = names.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (!variable.empty()) {
            LONG type = 0;
            DWORD size = 0;
            if (!app || !app->GetVariableInfo(variable.c_str(), type, size, 0)) return -2;
            if (type == 0)
                mask |= 1;
            else if (type == 1 || type == 2)
                mask |= 2;
            else if (type == 3 || type == 4)
                mask |= 4;
        }
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return mask;
}

CTag* CJob::FindTag(const std::u16string& tagName) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = tags.find(tagName);
    return it == tags.end() ? nullptr : it->second;
}

size_t CJob::TagCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return tags.size();
}

std::vector<CTag*> CJob::PendingWrites() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pendingWrites;
}

void CJob::CountStructureTags() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    structureTags = LONG(std::count_if(tags.begin(), tags.end(), [](const auto& t) { return t.second->type == 11; }));
}

void CJob::SwapBytes(BYTE* buffer, DWORD length) {
    for (DWORD i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void CJob::SwapWords(BYTE* buffer, DWORD words) {
    for (DWORD i = 0; i + 1 < words; i += 2) {
        std::swap(buffer[2 * i], buffer[2 * i + 2]);
        std::swap(buffer[2 * i + 1], buffer[2 * i + 3]);
    }
}

void CJob::SwapSlice(BYTE* buffer, DWORD length) {
    // Structures inside the slice are swapped as a whole block too: member
    // by member swapping needs the host's member list.
    if (swapBytes && length >= 2) SwapBytes(buffer, length);
    if (swapWords && length >= 4) SwapWords(buffer, length / 2);
}

void CJob::LeaveError() {
    if (inError) {
        inError = 0;
        if (station && station->jobsInError > 0) --station->jobsInError;
    }
}

void CJob::SetInitialQuality() {
    WORD quality = taskType == Output && !outputAtStartup ? 192 : 64;
    SetQualityAll(quality, false);
}

void CJob::SetQualityAll(WORD quality, bool notifyAll) {
    if (notifyAll) state |= NotifyAll;
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) {
        if (app) app->SetQuality(n.c_str(), quality);
        tag->flags |= CTag::RefreshPending;
    }
}

void CJob::OnCommunicationResult(bool failed, int, const std::u16string& error, bool countRetries, WORD quality) {
    if (!failed) {
        retryCount = 0;
        if ((state & NotifyAll) || inError) {
            state &= BYTE(~NotifyAll);
            LeaveError();
        }
        SetQualityAll(192, false);
        if (station) station->ReportResult(false, 0, std::u16string(), false, 192);
        return;
    }
    // A job that is executed again at once after a failure does not spin.
    Sleep(10);
    if (inError || !station) return;
    if (countRetries && retryCount < station->MaxRetries) {
        ++retryCount;
        return;
    }
    inError = 1;
    ++station->jobsInError;
    if (CTarkonDriverApp* app = GetDriverApp())
        app->LogMessage(u"Communication error : station " + station->name + u", error " + error);
    SetQualityAll(quality, true);
    station->ReportResult(true, 0, error, false, quality);
}

void CJob::FetchHostValue(CTarkonDriverApp* app, const std::u16string& tagName, const CTag& tag,
                          std::vector<BYTE>& image) const {
    VARIANT v;
    VariantInit(&v);
    if (app && tag.offset + tag.size <= image.size() && app->GetValue(tagName.c_str(), &v))
        VariantToBytes(tag, v, image.data() + tag.offset);
    VariantClear(&v);
}

void CJob::QueueWrites(bool allTags) {
    writesInProgress.insert(writesInProgress.end(), pendingWrites.begin(), pendingWrites.end());
    pendingWrites.clear();
    if (!allTags) return;
    for (auto& [n, tag] : tags)
        if (std::find(writesInProgress.begin(), writesInProgress.end(), tag) == writesInProgress.end())
            writesInProgress.push_back(tag);
}

std::vector<CTag*> CJob::TakeContiguousRun(CTarkonDriverApp* app, DWORD& start, DWORD& end) {
    std::vector<CTag*> run{writesInProgress.front()};
    writesInProgress.erase(writesInProgress.begin());
    FetchHostValue(app, run.front()->name, *run.front(), workBuffer);
    start = run.front()->offset;
    end = start + run.front()->size;
    for (;;) {
        auto next =
            std::find_if(writesInProgress.begin(), writesInProgress.end(), [&](CTag* t) { return t->offset == end; });
        if (next == writesInProgress.end()) break;
        CTag* tag = *next;
        writesInProgress.erase(next);
        FetchHostValue(app, tag->name, *tag, workBuffer);
        run.push_back(tag);
        end += tag->size;
    }
    if (end > workBuffer.size()) end = DWORD(workBuffer.size());
    return run;
}

bool CJob::ReadPhase() {
    if (!ReadBlock(workBuffer.data(), totalSize)) return false;
    LeaveError();
    station->ReportResult(false, 0, std::u16string(), false, 192);
    state |= Executed;
    SwapSlice(workBuffer.data(), totalSize);
    if (!(state & NotifyAll) && workBuffer == previousImage) return true;
    CTarkonDriverApp* app = GetDriverApp();
    DATE now = tarkon::GetCurrentDate();
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [n, tag] : tags) {
        if (tag->offset + tag->size > workBuffer.size()) continue;
        const BYTE* bytes = workBuffer.data() + tag->offset;
        bool changed = std::memcmp(bytes, previousImage.data() + tag->offset, tag->size) != 0;
        if (!(tag->flags & CTag::RefreshPending) && !changed && !(state & NotifyAll)) continue;
        VARIANT v;
        VariantInit(&v);
        if (BytesToVariant(*tag, bytes, v)) {
            tag->flags &= BYTE(~CTag::RefreshPending);
            tag->timeStamp = now;
            if (app) app->SetValue(n.c_str(), &v, now, 192);
        }
        VariantClear(&v);
    }
    state &= BYTE(~NotifyAll);
    previousImage = workBuffer;
    return true;
}

bool CJob::WritePhase(bool afterRead) {
    CTarkonDriverApp* app = GetDriverApp();
    DWORD wait = app ? app->WaitTime : 0;
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Output at startup sends every tag once.
    QueueWrites(outputPending & 1);
    bool sent = false;
    bool exchanged = afterRead;
    while (!writesInProgress.empty()) {
        DWORD start = 0, end = 0;
        const std::vector<CTag*> run = TakeContiguousRun(app, start, end);
        SwapSlice(workBuffer.data() + start, end - start);
        // The device's pause between two telegrams of one exchange.
        if (exchanged && wait) Sleep(wait);
        exchanged = true;
        if (!WriteBlock(workBuffer.data() + start, end - start, start)) {
            // Nothing is lost: the run and what was still queued are asked
            // for again in the next exchange.
            SwapSlice(workBuffer.data() + start, end - start);
            pendingWrites.insert(pendingWrites.end(), run.begin(), run.end());
            pendingWrites.insert(pendingWrites.end(), writesInProgress.begin(), writesInProgress.end());
            writesInProgress.clear();
            return false;
        }
        LeaveError();
        station->ReportResult(false, 0, std::u16string(), false, 192);
        SwapSlice(workBuffer.data() + start, end - start);
        std::copy(workBuffer.begin() + start, workBuffer.begin() + end, previousImage.begin() + start);
        if ((state & NotifyAll) || taskType == Output) {
            for (CTag* tag : run) {
                tag->flags &= BYTE(~CTag::RefreshPending);
                if (app) app->SetQuality(tag->name.c_str(), 192);
            }
            sent = true;
        }
        written = run;
        if ((state & NotifyAll) && app)
            for (auto& [n, tag] : tags) app->SetQuality(n.c_str(), 192);
    }
    if (sent) {
        state &= BYTE(~NotifyAll);
        outputPending = 0;
    }
    return true;
}

bool CJob::BlockOutputPhase() {
    CTarkonDriverApp* app = GetDriverApp();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (blockWriteRequested) {
            // A block given whole through the job's automation object goes
            // out as it is.
            blockWriteRequested = 0;
            workBuffer = pendingBlock;
        } else {
            // The last block built, with the requested tags' present values;
            // a conditional job takes every tag's present value.
            workBuffer = outputImage;
            QueueWrites(state & HasCondition);
            for (CTag* tag : writesInProgress) FetchHostValue(app, tag->name, *tag, workBuffer);
            writesInProgress.clear();
            outputImage = workBuffer;
        }
    }
    SwapSlice(workBuffer.data(), DWORD(workBuffer.size()));
    bool ok = WriteBlock(workBuffer.data(), DWORD(workBuffer.size()), 0);
    if (ok && (state & NotifyAll)) {
        LeaveError();
        station->ReportResult(false, 0, std::u16string(), false, 192);
        state &= BYTE(~NotifyAll);
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto& [n, tag] : tags) {
            tag->flags &= BYTE(~CTag::RefreshPending);
            if (app) app->SetQuality(n.c_str(), 192);
        }
        outputPending = 0;
    }
    SwapSlice(workBuffer.data(), DWORD(workBuffer.size()));
    return ok;
}

bool CJob::Execute() {
    CTarkonDriverApp* app = GetDriverApp();
    if (!station || !app || app->IsShuttingDown() || workBuffer.empty()) return false;
    bool readAllowed = !app->IsDirectWriteIO() || (PendingWrites().empty() && !blockWriteRequested);
    bool failed = false;
    bool didRead = false;
    if (taskType == Input || (taskType == InputOutput && !(outputPending & 1) && readAllowed)) {
        didRead = true;
        failed = !ReadPhase();
    }
    if (taskType == Output || (taskType == InputOutput && !failed)) failed = !WritePhase(didRead) || failed;
    if (taskType == BlockOutput) failed = !BlockOutputPhase();
    bool kept = station->IsConnectionKept();
    if (!failed || !kept) {
        lastExecution = GetTickCount();
        if (taskType == Output) return false;
        return IsInUse() && currentInterval == 0 && conditionalVariable.empty();
    }
    if (!app->SuspendTasksInError && inError) return IsInUse() && currentInterval == 0 && conditionalVariable.empty();
    return (state & HasCondition) ? IsConditionTrue() : true;
}
