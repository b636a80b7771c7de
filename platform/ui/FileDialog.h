// The common file dialogs: the dialog record with its flags, GetOpenFileNameW
// and GetSaveFileNameW (a real dialog of the window layer: the folder's
// entries filtered by the chosen pattern, a name field, folder navigation,
// OK and Cancel), and the framework's CFileDialog with its "|"-separated
// filter text. Paths are the project's Windows paths ("\folder\name").
#pragma once

#include "platform/ui/WinUser.h"
#include "platform/mfc/String.h"

class CWnd;

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs "name\0pattern\0", ended by an empty name
    LPWSTR lpstrCustomFilter;  // not used
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 takes the first
    LPWSTR lpstrFile;  // in: the initial name; out: the chosen full path
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;  // out: the file name alone (may be null)
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;  // appended (with its dot) to a name without extension
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;  // not called
    LPCWSTR lpTemplateName;  // not used: the dialog's own layout is always taken
};
typedef OPENFILENAMEW OPENFILENAME;
typedef OPENFILENAMEW* LPOPENFILENAMEW;
typedef OPENFILENAMEW* LPOPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_ENABLESIZING 0x00800000

// Errors of the file dialogs (plat::FileDialogError).
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// The control numbers of the dialog, for tests and hooks.
#define IDC_OFN_FOLDER 1088  // the folder shown (static)
#define IDC_OFN_LIST 1120  // folders ("[name]", "[..]" for the parent) and matching files
#define IDC_OFN_TYPES 1136  // the filter names (drop-down list)
#define IDC_OFN_NAME 1152  // the file name field

// TRUE with the chosen path in lpstrFile when the operator chose OK; FALSE on
// Cancel (error 0) or a failure (plat::FileDialogError). Headless, without a
// test hook, nobody can answer: the dialog is not shown, the refusal is
// logged and the answer is Cancel. A name typed into the field may be a
// folder (it is opened), a pattern with * or ? (it filters the list), or a
// file relative to the folder shown or rooted ("\a\b.x"). OFN_FILEMUSTEXIST
// and OFN_PATHMUSTEXIST refuse missing files and folders with a message box;
// the save dialog asks before replacing a file with OFN_OVERWRITEPROMPT.
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
inline BOOL GetOpenFileName(LPOPENFILENAMEW o) { return GetOpenFileNameW(o); }
inline BOOL GetSaveFileName(LPOPENFILENAMEW o) { return GetSaveFileNameW(o); }

namespace plat {
// Called once on the dialog's thread after the dialog shows; it drives the
// dialog with input as an operator would (tests). With a hook the dialog runs
// headless too.
using FileDialogHook = void (*)(HWND dialog);
void SetFileDialogHook(FileDialogHook hook);
// The error of the calling thread's last file dialog; 0 after OK or Cancel.
DWORD FileDialogError();
// Case-insensitive match of a name against patterns separated by ";" with
// "*" and "?" ("*.*" matches every name).
bool MatchFilePattern(const std::u16string& name, const std::u16string& patterns);
}  // namespace plat

// The framework's file dialog. The filter text is "name|pattern|...||"; the
// result's parts are read after DoModal returned IDOK.
class CFileDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL. The owner is the parent given, else the main window.
    virtual INT_PTR DoModal();
    CString GetPathName() const;  // "\folder\name.ext"
    CString GetFileName() const;  // "name.ext"
    CString GetFileExt() const;  // "ext"
    CString GetFileTitle() const;  // "name"
    CString GetFolderPath() const;  // "\folder"

    OPENFILENAMEW m_ofn{};
    BOOL m_bOpenFileDialog;

private:
    std::u16string m_filter;
    std::u16string m_defExt;
    std::u16string m_file;  // m_ofn.lpstrFile
    std::u16string m_title;  // m_ofn.lpstrFileTitle
    CWnd* m_pParentWnd;
};
