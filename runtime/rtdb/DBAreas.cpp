// CDBAreas: allocation and release of the byte areas, and the retentive
// ranges with their files. A retentive file holds the range's bytes and
// nothing else; the backup has the same form and holds the previous save.
#include "platform/platform.h"

#include "runtime/rtdb/DBAreas.h"
#include "runtime/rtdb/AreaMapping.h"
#include "runtime/rtdb/DatabaseStrings.h"
#include "runtime/foundation/GlobalData.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// One area with its retentive range, as references into the database's
// fields, so that the three areas share one algorithm.
struct RetRange {
    BYTE& enable;
    UINT& from;
    UINT& to;
    UINT& size;
    BYTE*& copy;
    BYTE& ready;
    BYTE& readError;
    CString& fileName;
    BYTE* area;
    UINT areaSize;
    const char16_t* ext;
    const char16_t* backupExt;
    UINT messageId;

    // The range lies inside the area. A range that ends at the area's last
    // byte counts: it is restored and saved like any other.
    bool InsideArea() const { return area != nullptr && size > 0 && static_cast<uint64_t>(from) + size <= areaSize; }
};

// Zeroed blocks from calloc: a huge size from a broken project file costs
// address space, not memory, until the bytes are used, and a failed
// allocation leaves the area absent instead of ending the program.
BYTE* NewZeroedBlock(UINT size) { return static_cast<BYTE*>(std::calloc(size, 1)); }

}  // namespace

CDBAreas::CDBAreas() {
    RegisterDatabaseStrings();
    ResetAreaSettings();
}

CDBAreas::~CDBAreas() { FreeAreas(false); }

void CDBAreas::ResetAreaSettings() {
    CGlobalData& g = GetGlobalData();
    NumInput = g.m_nDefaultNewNumInput;
    NumOutput = g.m_nDefaultNewNumOutput;
    NumFlag = g.m_nDefaultNewNumFlag;
    UseSharedMemory = 0;
    FirstInstance = 1;
    UseInputImage = UseOutputImage = 0;
    EnableRetFlags = EnableRetInput = EnableRetOutput = 1;
    RetFlagFrom = RetInputFrom = RetOutputFrom = 0;
    RetFlagTo = NumFlag / 2;
    RetInputTo = NumInput / 2;
    RetOutputTo = NumOutput / 2;
    RetFlagReadError = RetInputReadError = RetOutputReadError = 0;
    RetFlagReady = RetInputReady = RetOutputReady = 0;
    AreasReleased = 0;
}

CString CDBAreas::SectionBaseName(const CString& projectTitle) {
    int dot = projectTitle.ReverseFind(u'.');
    return dot > 0 ? projectTitle.Left(dot) : projectTitle;
}

CString CDBAreas::RetentiveFileName(const CString& projectPath, const CString& dataPath, const char16_t* ext) {
    int sep = -1;
    for (int i = projectPath.GetLength() - 1; i >= 0; --i) {
        char16_t c = projectPath[i];
        if (c == u'\\' || c == u'/' || c == u':') {
            sep = i;
            break;
        }
    }
    CString name = projectPath.Mid(sep + 1);
    // Only the extension of the file name is replaced, never a dot of the
    // folder path; a name without extension gets the area's appended.
    int dot = name.ReverseFind(u'.');
    if (dot >= 0) name = name.Left(dot);
    return dataPath + name + ext;
}

CString CDBAreas::BackupFileName(const CString& fileName, const char16_t* ext, const char16_t* backupExt) {
    CString extText(ext);
    if (fileName.GetLength() >= extText.GetLength() && fileName.Right(extText.GetLength()).Compare(extText) == 0)
        return fileName.Left(fileName.GetLength() - extText.GetLength()) + backupExt;
    CString copy = fileName;
    copy.Replace(ext, backupExt);
    return copy;
}

CString CDBAreas::GetAreaProjectTitle() const {
    CString path = GetAreaProjectPath();
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        char16_t c = path[i];
        if (c == u'\\' || c == u'/' || c == u':') return path.Mid(i + 1);
    }
    return path;
}

CString CDBAreas::GetAreaProjectPath() const { return CString(); }
CString CDBAreas::GetAreaDataPath() const { return CString(); }

void CDBAreas::ReportAreaMessage(UINT id) {
    GetGlobalData().LogSystemText(FormatResourceString(id) + m_reportDetail, LOG_COLOUR_ALARM);
}

void CDBAreas::AllocateAreas() {
    FreeAreas(true);
    CString base = SectionBaseName(GetAreaProjectTitle());

    struct AreaRef {
        UINT size;
        BYTE*& area;
        UINT& allocated;
        CAreaMapping*& mapping;
        BYTE** image;
        const char16_t* suffix;
    } areas[] = {
        {NumInput, InputArea, InputAreaSize, InputMapping, &InputImage, u"_INPUT"},
        {NumOutput, OutputArea, OutputAreaSize, OutputMapping, &OutputImage, u"_OUTPUT"},
        {NumFlag, FlagArea, FlagAreaSize, FlagMapping, nullptr, u"_FLAG"},
    };
    for (AreaRef& a : areas) {
        if (a.size == 0 || a.area != nullptr) continue;
        bool zero = true;
        if (UseSharedMemory && FirstInstance) {
            auto mapping = std::make_unique<CAreaMapping>();
            if (mapping->Create(base + a.suffix, a.size)) {
                a.area = mapping->GetView();
                // Another instance made the section and owns its bytes; zeroing
                // them would wipe the values it is running with.
                zero = !mapping->OpenedExisting();
                a.mapping = mapping.release();
            }
        }
        if (a.area == nullptr) {
            a.area = NewZeroedBlock(a.size);
            zero = false;
        }
        if (a.area == nullptr) {
            GetGlobalData().LogSystemText(FormatResourceString(8500, u"Area", a.size), LOG_COLOUR_ALARM);
            continue;
        }
        if (zero) std::memset(a.area, 0, a.size);
        a.allocated = a.size;
        if (a.image) *a.image = a.area;
    }

    struct RetRef {
        BYTE enable;
        UINT from;
        UINT& to;
        UINT& size;
        BYTE*& copy;
        BYTE& ready;
    } ranges[] = {
        {EnableRetFlags, RetFlagFrom, RetFlagTo, RetFlagSize, RetFlagCopy, RetFlagReady},
        {EnableRetInput, RetInputFrom, RetInputTo, RetInputSize, RetInputCopy, RetInputReady},
        {EnableRetOutput, RetOutputFrom, RetOutputTo, RetOutputSize, RetOutputCopy, RetOutputReady},
    };
    for (RetRef& r : ranges) {
        r.ready = 0;
        if (!r.enable || r.copy != nullptr) continue;
        if (r.to <= r.from) r.to = r.from + 1;
        r.size = r.to - r.from;
        r.copy = NewZeroedBlock(r.size);
        if (r.copy) r.ready = 1;
    }

    CGlobalData& g = GetGlobalData();
    g.m_pInputArea = InputArea;
    g.m_pOutputArea = OutputArea;
    g.m_pFlagArea = FlagArea;
    g.m_nInputAreaSize = NumInput;
    g.m_nOutputAreaSize = NumOutput;
    g.m_nFlagAreaSize = NumFlag;
}

void CDBAreas::FreeAreas(bool keep) {
    if (keep) return;
    // Variables reach the areas through the published pointers: they must
    // not point at released memory.
    CGlobalData& g = GetGlobalData();
    if (InputArea && g.m_pInputArea == InputArea) g.m_pInputArea = nullptr, g.m_nInputAreaSize = 0;
    if (OutputArea && g.m_pOutputArea == OutputArea) g.m_pOutputArea = nullptr, g.m_nOutputAreaSize = 0;
    if (FlagArea && g.m_pFlagArea == FlagArea) g.m_pFlagArea = nullptr, g.m_nFlagAreaSize = 0;
    auto release = [this](BYTE*& area, CAreaMapping** mapping) {
        if (area == nullptr) return;
        AreasReleased = 1;
        if (mapping && *mapping) {
            delete *mapping;
            *mapping = nullptr;
        } else {
            std::free(area);
        }
        area = nullptr;
    };
    release(InputArea, &InputMapping);
    InputImage = nullptr;
    release(OutputArea, &OutputMapping);
    OutputImage = nullptr;
    release(InputImageBuffer, nullptr);
    release(OutputImageBuffer, nullptr);
    release(FlagArea, &FlagMapping);
    InputAreaSize = OutputAreaSize = FlagAreaSize = 0;
    // A section whose view was never handed out (failed creation) is closed too.
    for (CAreaMapping** m : {&InputMapping, &OutputMapping, &FlagMapping}) {
        delete *m;
        *m = nullptr;
    }
    for (BYTE** copy : {&RetFlagCopy, &RetInputCopy, &RetOutputCopy}) {
        std::free(*copy);
        *copy = nullptr;
    }
}

namespace {
// The bytes read (at most `size`), or -1 when the file cannot be opened.
long ReadRetentiveFile(const CString& name, BYTE* into, DWORD size) {
    HANDLE file =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    if (!ReadFile(file, into, size, &got, nullptr)) got = 0;
    CloseHandle(file);
    return static_cast<long>(got);
}

// A damaged retentive file and what was done about it.
void ReportAreaText(const CString& text) { GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM); }
}  // namespace

void CDBAreas::ReadRetentiveAreas() {
    CString projectPath = GetAreaProjectPath();
    CString dataPath = GetAreaDataPath();
    RetRange ranges[] = {
        {EnableRetFlags, RetFlagFrom, RetFlagTo, RetFlagSize, RetFlagCopy, RetFlagReady, RetFlagReadError,
         RetFlagFileName, FlagArea, NumFlag, u".FLG", u".FBK", IDS_CANNOT_SAVE_RET_FLAGS},
        {EnableRetInput, RetInputFrom, RetInputTo, RetInputSize, RetInputCopy, RetInputReady, RetInputReadError,
         RetInputFileName, InputArea, NumInput, u".IN", u".IBK", IDS_CANNOT_SAVE_RET_INPUTS},
        {EnableRetOutput, RetOutputFrom, RetOutputTo, RetOutputSize, RetOutputCopy, RetOutputReady, RetOutputReadError,
         RetOutputFileName, OutputArea, NumOutput, u".OUT", u".OBK", IDS_CANNOT_SAVE_RET_OUTPUTS},
    };
    for (RetRange& r : ranges) {
        r.fileName = RetentiveFileName(projectPath, dataPath, r.ext);
        r.readError = 0;
        if (!r.ready || !r.enable || r.copy == nullptr || !r.InsideArea()) continue;
        // A file holds the range and nothing to check it by, so a short one
        // is the only damage that shows: then a complete backup is used.
        const CString backup = BackupFileName(r.fileName, r.ext, r.backupExt);
        std::vector<BYTE> main(r.copy, r.copy + r.size), spare(r.copy, r.copy + r.size);
        const long gotMain = ReadRetentiveFile(r.fileName, main.data(), r.size);
        long gotSpare = -1;
        if (gotMain < static_cast<long>(r.size)) gotSpare = ReadRetentiveFile(backup, spare.data(), r.size);
        const std::vector<BYTE>* used = nullptr;
        CString text;
        if (gotMain >= static_cast<long>(r.size)) {
            used = &main;
        } else if (gotSpare >= static_cast<long>(r.size)) {
            used = &spare;
            if (gotMain < 0)
                text.Format(u"The retentive file '%s' is missing: its backup '%s' was used", r.fileName.GetString(),
                            backup.GetString());
            else
                text.Format(u"The retentive file '%s' is damaged (%ld of %u bytes): its backup '%s' was used",
                            r.fileName.GetString(), gotMain, r.size, backup.GetString());
        } else if (gotMain >= 0 || gotSpare >= 0) {
            // Only a short file: its bytes are kept, the rest starts as before.
            const bool fromMain = gotMain >= 0;
            used = fromMain ? &main : &spare;
            r.readError = 1;
            text.Format(u"The retentive file '%s' is damaged (%ld of %u bytes) and has no complete backup: "
                        u"the values past its end start at zero",
                        fromMain ? r.fileName.GetString() : backup.GetString(), fromMain ? gotMain : gotSpare, r.size);
        } else {
            r.readError = 1;  // a first start: nothing saved yet
            continue;
        }
        if (!text.IsEmpty()) ReportAreaText(text);
        std::memcpy(r.copy, used->data(), r.size);
        std::memcpy(r.area + r.from, r.copy, r.size);
    }
}

void CDBAreas::SaveRetentiveAreas() {
    RetRange ranges[] = {
        {EnableRetFlags, RetFlagFrom, RetFlagTo, RetFlagSize, RetFlagCopy, RetFlagReady, RetFlagReadError,
         RetFlagFileName, FlagArea, NumFlag, u".FLG", u".FBK", IDS_CANNOT_SAVE_RET_FLAGS},
        {EnableRetInput, RetInputFrom, RetInputTo, RetInputSize, RetInputCopy, RetInputReady, RetInputReadError,
         RetInputFileName, InputArea, NumInput, u".IN", u".IBK", IDS_CANNOT_SAVE_RET_INPUTS},
        {EnableRetOutput, RetOutputFrom, RetOutputTo, RetOutputSize, RetOutputCopy, RetOutputReady, RetOutputReadError,
         RetOutputFileName, OutputArea, NumOutput, u".OUT", u".OBK", IDS_CANNOT_SAVE_RET_OUTPUTS},
    };
    bool* failed[] = {&m_retWriteFailed[0], &m_retWriteFailed[1], &m_retWriteFailed[2]};
    int index = 0;
    for (RetRange& r : ranges) {
        bool& lastFailed = *failed[index++];
        if (!r.enable || r.copy == nullptr || !r.InsideArea()) continue;
        // Drivers and variables write the area without a lock: take one
        // snapshot, so that the comparison, the file and the copy agree.
        std::vector<BYTE> snapshot(r.area + r.from, r.area + r.from + r.size);
        if (std::memcmp(snapshot.data(), r.copy, r.size) == 0) continue;
        if (r.fileName.IsEmpty()) r.fileName = RetentiveFileName(GetAreaProjectPath(), GetAreaDataPath(), r.ext);
        // The old file becomes the backup and the new one replaces it in one
        // rename, so a crash at any point leaves a complete file and backup.
        CString backup = BackupFileName(r.fileName, r.ext, r.backupExt);
        if (!plat::WriteFileAtomic(r.fileName.Str(), snapshot.data(), snapshot.size(), backup.Str())) {
            // The copy keeps the old bytes, so the next pass tries again; the
            // failure is reported once until a save succeeds.
            // Named with the file and why, since the values are lost with it.
            if (!lastFailed) {
                const DWORD error = GetLastError();
                m_reportDetail.Format(u" (file '%s', system error %u): the retentive values of this run are not kept",
                                      r.fileName.GetString(), UINT(error));
                ReportAreaMessage(r.messageId);
                m_reportDetail.Empty();
            }
            lastFailed = true;
            continue;
        }
        lastFailed = false;
        std::memcpy(r.copy, snapshot.data(), r.size);
    }
    SaveChildRetentiveAreas();
}
