// A screen stand-in for drawing objects: records the updates, the queue of
// changed objects and the aliases, and resolves no variables.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/SyncObjects.h"
#include "runtime/drawing/core/DrawScreen.h"

#include <map>
#include <mutex>
#include <vector>

// Lets a drawing object run without a real document or view: calls either record what the object
// asked for or answer from public fields that a test sets beforehand. Changed objects pass through
// a locked queue, from QueueChangedObject to TakeQueue, while aliases are looked up in a map the
// test fills. Objects are kept as plain pointers and are not owned, so they must outlive their use
// by a test. Most other calls do nothing or return an empty answer.
class FakeScreen : public IDrawScreen {
public:
    int GetScreenKind() const override { return kind; }
    bool IsClientCopy() const override { return clientCopy; }
    ClientRegion GetClientRegion() override { return region; }
    int32_t GetClientType() override { return clientType; }
    // Counts only requests that offer a text; one without text leaves the counter as it is.
    void RequestClientInput(CDrawObj*, bool hasText) override { inputRequests += hasText ? 1 : 0; }
    int inputRequests = 0;
    CWdeDoc* GetProjectDocument() override { return nullptr; }
    CString GetTypeText() const override { return u"Fake"; }
    void UpdateAllViews(int hint, CObject*) override { hints.push_back(hint); }
    void GetViewZoom(double& x, double& y) const override { x = y = 1.0; }
    bool GetScrollPosition(POINT&) const override { return false; }
    DWORD GetLayerMask() const override { return layers; }
    void AddDrawObject(CDrawObj*) override {}
    bool RemoveDrawObject(CDrawObj*) override { return false; }
    void AssignNewID(CDrawObj*) override {}
    void RegisterObjectName(CDrawObj*) override {}
    void UnregisterObjectName(CDrawObj*) override {}
    void RemoveRuntimeObject(CDrawObj*) override {}
    void QueueVisibilityChange(CDrawObj*) override {}
    void CollectTiedObjects(CPtrList&) override {}
    CCriticalSection& GetPendingChangeLock() override { return pendingLock; }
    // An object already waiting is not added again, so several changes between two TakeQueue calls
    // leave one entry, at the place of the first change.
    void QueueChangedObject(CDrawObj* object) override {
        std::lock_guard<std::mutex> lock(queueLock);
        for (CDrawObj* queued : queue)
            if (queued == object) return;
        queue.push_back(object);
    }
    std::vector<CDrawObj*> TakeQueue() {
        std::lock_guard<std::mutex> lock(queueLock);
        // Hands over the entries and empties the queue under one lock, so an object queued
        // meanwhile lands either in this result or in the next one, never in both.
        return std::exchange(queue, {});
    }
    void RegisterTimedObject(CDrawObj*, bool) override {}
    void UnregisterTimedObject(CDrawObj*) override {}
    // For an unknown alias the result is false and the caller's value is left untouched.
    bool GetAlias(const CString& alias, CString& value) const override {
        auto it = aliases.find(alias.Str());
        if (it == aliases.end()) return false;
        value = it->second;
        return true;
    }
    void AddAliasUser(const CString& alias, CDrawObj* user) override { aliasUsers[alias.Str()].push_back(user); }
    void ResolveAliasedName(CString&) override {}
    CDBVariableObj* GetVariableReference(const CString&, BYTE& bit) override {
        // The bit is set even though no variable is found, so the caller's reference holds a
        // defined value.
        bit = 255;
        return nullptr;
    }
    void QueueClientMessage(const CString&) override {}
    void QueueClientErrorMessage(const CString&) override {}
    CString TranslateString(const CString& text) override { return text; }
    ICommandOwner* GetCommandOwner() override { return nullptr; }
    CString GetDataPath() override { return dataPath; }

    CString dataPath;
    int kind = 0;
    bool clientCopy = false;
    // What the client of a served copy told (nothing by default).
    ClientRegion region;
    int32_t clientType = 0;
    // All bits are set, so an object on any layer counts as shown until a test narrows the mask.
    DWORD layers = 0xFFFFFFFF;
    std::vector<int> hints;
    std::map<std::u16string, CString> aliases;
    std::map<std::u16string, std::vector<CDrawObj*>> aliasUsers;
    CCriticalSection pendingLock;
    std::mutex queueLock;
    std::vector<CDrawObj*> queue;
};
