// CDrawIPCameraObj ("IPCamera"): pictures of a network camera fetched over
// HTTP(S), one picture per request or the parts of a multipart stream, and
// drawn stretched into the object. Each running object owns one download
// thread. The thread works only on the shared session below, so a screen
// that closes never waits for a connection without a time limit: the
// object lets go of the session and the thread ends on its own.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <memory>
#include <string>

class CCameraSession;

class CDrawIPCameraObj : public CDrawObj {
    DECLARE_SERIAL(CDrawIPCameraObj)

public:
    // From the "DrawIPCamera" pool when DrawIPCamerahHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    CDrawIPCameraObj();
    explicit CDrawIPCameraObj(const RECT& rect);
    ~CDrawIPCameraObj() override;

    // Status texts drawn over the picture (string table).
    enum : UINT {
        StatusNone = 0,
        StatusBadUrl = 1261,
        StatusOpenFailed = 1262,
        StatusConnectFailed = 1263,
        StatusNoResponse = 1264,
        StatusBadCredentials = 1265,
        StatusBadHttpStatus = 1266,
        StatusDownloadFailed = 1267,
        StatusAborted = 1268,
        StatusDownloading = 1269,
    };

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 133; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    RECT GetInsideRect() override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    BOOL UsesLinks(DWORD mask) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL RecalcLayout(BOOL value) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void Draw(HDC dc) override;
    void ReleaseScriptSite() override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // The status shown now (0 none).
    UINT GetStatus() const;
    // The shown picture (null when there is none).
    HBITMAP GetPicture() const { return Shown; }
    // The shown picture is not current: a download failed, or the next
    // picture is late, or the URL changed. It is drawn hatched so that the
    // operator does not take it for a live one.
    bool IsPictureStale() const;
    // Pictures handed over since the start (tests and diagnostics).
    unsigned GetPictureCount() const { return PictureCount; }
    bool IsDownloading() const { return Thread != nullptr; }
    const RECT& GetPictureRect() const { return PictureRect; }

    // ---- Settings.
    BYTE Border = 0;
    CString URL;
    CString User;
    CString URLVariable;
    DWORD RefreshTime = 1000;
    CString RefreshTimeVariable;
    BYTE DownloadType = 0;
    CString DownloadTypeVariable;

private:
    void StartThread();
    // Tells the thread to stop and waits a short while; a thread still
    // busy after that ends by itself once its read gives up.
    void StopThread();
    void ReadVariable(CDBVariableObj* variable);
    void LogStatus(UINT status, bool picture, const CString& url, const std::string& detail);

    CDBVariablePlusBit UrlLink, RefreshLink, TypeLink;
    std::shared_ptr<CCameraSession> Session;
    class CCameraThread* Thread = nullptr;
    HBITMAP Shown = nullptr;
    unsigned PictureCount = 0;
    UINT LastStatus = 0;
    // The failure last said in the log (0: none since the last picture).
    UINT LoggedStatus = 0;
    RECT TitleRect{};
    RECT PictureRect{};
};
