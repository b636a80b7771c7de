// CDocTemplate and CMultiDocTemplate: what ties a document class to the
// frame and view classes that show it: the template's resource id, its
// document string (seven fields separated by "\n" from the string of that
// id), the documents it made, and the creation of a document, of a frame
// with its view for a document, and the frame's initial update.
#pragma once

#include "platform/ui/FrameWnd.h"

#include <vector>

class CDocument;

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
protected:
    CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);

public:
    ~CDocTemplate() override;

    enum DocStringIndex {
        windowTitle,  // the frame's title
        docName,  // the base of new documents' names
        fileNewName,  // the name offered for a new document
        filterName,  // "Files (*.ext)"
        filterExt,  // ".ext"
        regFileTypeId,  // the registry's type id
        regFileTypeName,  // the registry's type name
    };
    // FALSE when the field is empty or missing.
    virtual BOOL GetDocString(CString& rString, DocStringIndex index) const;
    // Reads the document string of the resource id (the constructor does).
    virtual void LoadTemplate();

    // A document made from the document class and entered into this template;
    // null when the class cannot be created or is no document.
    virtual CDocument* CreateNewDocument();
    // A frame of the frame class loaded with the resource id (overlapped
    // window, add-to-title), with a view of the view class for the document;
    // null when the frame cannot be made. pOther is the frame the new one
    // stands beside (unused by this layer).
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    // The frame's initial update: its view becomes active and, when visible,
    // every descendant gets WM_INITIALUPDATE and the frame is shown.
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    // A new document (null path) or one opened from the path, in a new frame;
    // null when the document or frame cannot be made or the file not opened.
    virtual CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual void SetDefaultTitle(CDocument* pDocument);

    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);
    virtual POSITION GetFirstDocPosition() const;
    virtual CDocument* GetNextDoc(POSITION& rPos) const;
    int GetDocumentCount() const { return static_cast<int>(m_docList.size()); }

    UINT m_nIDResource;
    CRuntimeClass* m_pDocClass;
    CRuntimeClass* m_pFrameClass;
    CRuntimeClass* m_pViewClass;
    CString m_strDocStrings;

protected:
    std::vector<CDocument*> m_docList;
};

// A template for any number of open documents, each in frames of its own.
class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                      CRuntimeClass* pViewClass);
    ~CMultiDocTemplate() override;
    CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* pDocument) override;

private:
    UINT m_nUntitledCount = 0;
};

// Field n (from 0) of a text whose fields are separated by sep; FALSE when
// the text has fewer fields.
BOOL AfxExtractSubString(CString& rString, LPCTSTR lpszFullString, int iSubString, char16_t chSep = u'\n');
