/*
 * Finds the file that holds an owner's code and puts its name into error lines. GetCodeFileOf
 * tries the owner's possible types in a fixed order and gives an empty string when none yields a
 * file. FormatScriptErrorText and WithCodeFile take such a string and leave the file out when it
 * is empty, so its result can be passed on unchecked.
 */
#include "platform/platform.h"

#include "runtime/logic/objects/CodeFile.h"

#include "platform/ui/Document.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/basic/ScriptResource.h"

namespace {

constexpr UINT IDS_SCRIPT_ERROR = 365;
constexpr UINT IDS_SCRIPT_ERROR_IN_FILE = 29760;

void RegisterCodeFileStrings() {
    static const StringResource kStrings[] = {
        {IDS_SCRIPT_ERROR, u"Error executing Basic Script '%s' (line %d, offset %d) : \n\n\n\t%s"},
        {IDS_SCRIPT_ERROR_IN_FILE,
         u"Error executing Basic Script '%s' of the file '%s' (line %d, offset %d) : \n\n\n\t%s"},
    };
    // The comma expression lets a static's initializer do the registration, so it runs once even
    // when threads race here.
    static const bool registered = (RegisterStringResources(kStrings), true);
    (void)registered;
}

}  // namespace

CString GetCodeFileOf(CPropertyBaseUpdater* owner) {
    if (!owner) return CString();
    // Asked first: an owner that implements the interface answers for itself, whatever else it is.
    if (auto* known = dynamic_cast<ICodeFileOwner*>(owner)) return known->GetCodeFileName();
    if (auto* script = dynamic_cast<CScriptResource*>(owner)) return script->GetFilePath();
    if (auto* object = dynamic_cast<CDrawObj*>(owner)) {
        // Screens and embedded reports are documents of their file.
        if (auto* document = dynamic_cast<CDocument*>(object->GetScreen())) return document->GetPathName();
        // A drawing object ends here, without the tests below.
        return CString();
    }
    // A threshold without a project falls through to the last tests.
    if (auto* threshold = dynamic_cast<CAlarmThresholdObject*>(owner))
        if (IAlarmProject* project = threshold->GetProject()) return project->GetAlarmsFile();
    if (auto* document = dynamic_cast<CDocument*>(owner)) return document->GetPathName();
    return CString();
}

CString FormatScriptErrorText(const CString& caption, const CString& file, LONG line, LONG offset,
                              const CString& text) {
    RegisterCodeFileStrings();
    if (file.IsEmpty()) return FormatResourceString(IDS_SCRIPT_ERROR, caption, int(line), int(offset), text);
    return FormatResourceString(IDS_SCRIPT_ERROR_IN_FILE, caption, file, int(line), int(offset), text);
}

CString WithCodeFile(const CString& typeText, const CString& file) {
    if (file.IsEmpty()) return typeText;
    return typeText + u", file '" + file + u"'";
}
