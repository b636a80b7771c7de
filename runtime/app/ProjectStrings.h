// The string tables of a project document: the table of the active language,
// the tables of users with a language of their own, and the style sources by
// language. One lock guards them all; new tables are built outside it.
#pragma once

#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"

#include <map>
#include <mutex>

struct ProjectStringTables {
    struct UserTable {
        CString owner;  // the user's full name, so a reused address never inherits a table
        CWdeDoc::StringMap table;
    };
    std::mutex lock;
    CWdeDoc::StringMap project;
    std::map<const CUser*, UserTable> users;
    std::map<std::u16string, CString> styleSources;
    // The active language as read from the active-string file of `activeFor`
    // (or the first language), kept from the first read and each switch:
    // every caller (the status bar's language pane twice a second among them)
    // asks the memory, never the file.
    bool activeKnown = false;
    CString activeFor;
    CString active;
};

// The document answers the lower layers' string lookups (the foundation's
// project strings, the variables' descriptions) while it is the installed one.
void InstallProjectStringServices(CWdeDoc* document);
void RemoveProjectStringServices(CWdeDoc* document);
