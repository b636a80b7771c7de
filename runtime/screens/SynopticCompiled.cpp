// The compiled screen file: the screen's binary form behind a header that
// ties it to this runtime, written beside the XML file after an XML load
// and read instead of the XML while it is not older than the XML file.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/ScreenStrings.h"

namespace {

// Flags are one byte each in the binary form.
void Flag(CArchive& ar, bool& flag) {
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(flag ? 1 : 0);
    } else {
        BYTE b = 0;
        ar >> b;
        flag = b != 0;
    }
}
template <class T>
void Value(CArchive& ar, T& value) {
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}
void Long(CArchive& ar, LONG& value) {
    int32_t v = value;
    Value(ar, v);
    value = v;
}
void Dword(CArchive& ar, DWORD& value) {
    uint32_t v = value;
    Value(ar, v);
    value = v;
}

bool FileLastWrite(const CString& path, FILETIME& time) {
    HANDLE h = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
    return ok != FALSE;
}

ULONGLONG Ticks(const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

void CResourceSynoptic::Serialize(CArchive& ar) {
    Long(ar, ID);
    Long(ar, SizeX);
    Long(ar, SizeY);
    Long(ar, MaxClientDocSizeX);
    Long(ar, MaxClientDocSizeY);
    Long(ar, MaxClientPacketSizeX);
    Long(ar, MaxClientPacketSizeY);
    Long(ar, XBackImage);
    Long(ar, YBackImage);
    Long(ar, CXBackImage);
    Long(ar, CYBackImage);
    Value(ar, GradientFill);
    Dword(ar, GradientColor);
    Value(ar, BackImageFile);
    Dword(ar, BkColor);
    Value(ar, NumColors);
    Flag(ar, NonDestroyable);
    Flag(ar, GlobalContainerName);
    Flag(ar, FitInWindow);
    Flag(ar, EnableScrollBars);
    Flag(ar, SynapsisVisibled);
    Value(ar, LayerVariable);
    Flag(ar, ExecuteSynapse);
    Flag(ar, CyclicSynapseExecution);
    Value(ar, SynopticPublicSource);
    Value(ar, SynopticStyleSource);
    Flag(ar, StyleSourceBackColor);
    Dword(ar, FastTimerFreq);
    Dword(ar, SlowTimerFreq);
    Dword(ar, MaxCounterFast);
    Dword(ar, MaxCounterSlow);
    Flag(ar, SeparateThread);
    Flag(ar, VisibleObjectsManager);
    Dword(ar, WaitExpressionsTime);
    Flag(ar, ExclusiveWriteAccess);
    Dword(ar, TimeDeferClosingWnd);
    // Both blocks are always there; a loaded block without code leaves none.
    m_pScript = SerializeScriptBlock(*GetRequester(), m_pScript, ar);
    m_pILCode = SerializeILBlock(*GetRequester(), m_pILCode, ar);
    if (ar.IsLoading()) {
        DeleteObjects();
        DeleteLocalVariables();
        m_nObjectCounter = 0;
    }
    SerializeObjects(ar);
    SerializeVariables(ar);
    Value(ar, WebClientQuality);
    if (ar.IsStoring()) {
        uint32_t k = m_aliases ? static_cast<uint32_t>(m_aliases->GetCount()) : 0;
        ar << k;
        if (m_aliases) {
            POSITION pos = m_aliases->GetStartPosition();
            while (pos) {
                CString key, value;
                m_aliases->GetNextAssoc(pos, key, value);
                ar << key << value;
            }
        }
    } else {
        uint32_t k = 0;
        ar >> k;
        if (k == 0) {
            m_aliases.reset();
        } else {
            if (!m_aliases) {
                m_aliases = std::make_unique<CMapStringToString>();
                m_aliases->InitHashTable(17);
            }
            for (uint32_t i = 0; i < k; ++i) {
                CString key, value;
                ar >> key >> value;
                m_aliases->SetAt(key, value);
            }
        }
    }
    Flag(ar, StatObjBack);
    Flag(ar, ShowSynopticBorder);
}

bool CResourceSynoptic::WriteCompiledFile(const CString& path) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) return false;
    CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 20480);
    try {
        ar << CString(kCompiledVersion) << CString(kCompiledRuntimeName) << static_cast<int32_t>(kCompiledBuild)
           << CString(kCompiledProductName);
        Serialize(ar);
        ar.Close();
        file.Close();
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
    ar.Abort();
    file.Abort();
    return false;
}

bool CResourceSynoptic::ReadCompiledFile(const CString& path) {
    m_bCompiledOtherBuild = false;
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite)) return false;
    CArchive ar(&file, CArchive::load | CArchive::bNoFlushOnDelete, 20480);
    try {
        CString version, runtime, product;
        int32_t build = 0;
        ar >> version;
        ar >> runtime;
        ar >> build;
        ar >> product;
        if (version != kCompiledVersion || runtime != kCompiledRuntimeName || build != kCompiledBuild ||
            product != kCompiledProductName) {
            m_bCompiledOtherBuild = true;
            AfxThrowArchiveException(CArchiveException::badSchema, path.GetString());
        }
        Serialize(ar);
        // Bytes after the last field: a layout this build does not write.
        if (ar.GetRemainingBytes() != 0) AfxThrowArchiveException(CArchiveException::badSchema, path.GetString());
        ar.Close();
        file.Close();
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
    ar.Abort();
    file.Abort();
    return false;
}

bool CResourceSynoptic::IsCompiledFileFresh(const CString& xmlPath, const CString& compiledPath) {
    FILETIME xml{}, compiled{};
    if (!FileLastWrite(xmlPath, xml)) return false;
    if (!FileLastWrite(compiledPath, compiled)) return false;
    // Within two seconds counts as the same time (coarse file systems).
    const ULONGLONG x = Ticks(xml), c = Ticks(compiled);
    return x <= c || x - c <= 20000000ull;
}

void CResourceSynoptic::TouchCompiledFile(const CString& xmlPath, const CString& compiledPath) {
    FILETIME xml{};
    if (!FileLastWrite(xmlPath, xml)) return;
    HANDLE h =
        CreateFileW(compiledPath.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    SetFileTime(h, nullptr, nullptr, &xml);
    CloseHandle(h);
}

// The first user: a fresh compiled file when there is one, else the XML; a
// compiled file of another build or older than the XML is passed over, one
// that does not read is set aside with a log line; either is rewritten after
// the XML load instead of failing the load. A full object pool is no damage:
// a sound file that meets one stays as it is, and a load that was refused
// objects is never written, or the next start would lack them for good.
bool CResourceSynoptic::LoadResource(const char16_t* filePath, BOOL) {
    const CString xmlPath = filePath ? CString(filePath) : GetFilePath();
    if (xmlPath.IsEmpty()) return m_bBuiltInMemory;
    const CString compiledPath = xmlPath + u"_c";
    IScreenProject* project = GetScreenProject();
    // Objects carry their binary form only while the runtime runs: a
    // compiled file is neither read nor written before.
    const bool ciphered =
        (project && m_pProject && project->StoresResourcesCiphered(m_pProject)) || !GetGlobalData().m_bRunning.load();
    bool rewrite = false;
    bool existed = false;
    bool passedOver = false;
    if (!ciphered) {
        existed = GetFileAttributesW(compiledPath.GetString()) != INVALID_FILE_ATTRIBUTES;
        rewrite = true;
        if (IsCompiledFileFresh(xmlPath, compiledPath)) {
            const ULONG refusals = CFixedHeapClass::RefusalsOnThisThread();
            if (ReadCompiledFile(compiledPath)) {
                if (project && m_pProject && !m_bNotRegistered) project->AddLoadedResource(m_pProject, this);
                return true;
            }
            // Nothing of a file that did not read stays loaded.
            DeleteContents();
            if (CFixedHeapClass::RefusalsOnThisThread() != refusals) {
                rewrite = false;
                ReportMessage(IDS_SCREEN_COMPILED_POOL_FULL, LOG_COLOUR_ALARM, compiledPath);
            } else if (!m_bCompiledOtherBuild) {
                // Kept for a look at what went wrong; the rebuild replaces it.
                const CString aside = compiledPath + u".bad";
                MoveFileExW(compiledPath.GetString(), aside.GetString(), MOVEFILE_REPLACE_EXISTING);
                ReportMessage(IDS_SCREEN_COMPILED_FALLBACK, LOG_COLOUR_ALARM, compiledPath);
            }
        }
        passedOver = true;
    }
    if (existed && passedOver && GetGlobalData().m_bStartOption)
        GetGlobalData().LogSystemMessage(1176, LOG_COLOUR_ALARM, compiledPath);
    const ULONG refusals = CFixedHeapClass::RefusalsOnThisThread();
    if (!LoadFromXml(xmlPath)) {
        DeleteContents();
        return false;
    }
    if (project && m_pProject && !m_bNotRegistered) project->AddLoadedResource(m_pProject, this);
    if (rewrite && CFixedHeapClass::RefusalsOnThisThread() != refusals) {
        rewrite = false;
        ReportMessage(IDS_SCREEN_NOT_COMPILED_POOL_FULL, LOG_COLOUR_ALARM, compiledPath);
    }
    if (rewrite) {
        if (!WriteCompiledFile(compiledPath))
            GetGlobalData().LogSystemMessage(1175, LOG_COLOUR_ALARM, compiledPath);
        else
            TouchCompiledFile(xmlPath, compiledPath);
    }
    return true;
}

void CResourceSynoptic::UnloadResource() {
    if (IsNonDestroyable()) return;
    IScreenProject* project = GetScreenProject();
    if (project && m_pProject && !m_bNotRegistered) project->RemoveLoadedResource(m_pProject, this);
    DeleteContents();
}
