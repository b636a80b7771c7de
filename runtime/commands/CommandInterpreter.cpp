// The command record: construction, the XML form and its readers and
// writers, the description, the binding of variables and the execution frame
// with the hand-over of user-interface actions to the main thread.
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandStrings.h"
#include "runtime/commands/HandOver.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

namespace {

// XML names by type; place 12 holds the element name itself.
const char16_t* const kTypeNames[13] = {u"Synoptic", u"Script",           u"Variable",   u"Language", u"Menu",
                                        u"Report",   u"System",           u"Users",      u"Help",     u"Alarm",
                                        u"Event",    u"RemoteAssistance", u"CommandType"};
// The order in which parsing compares the names.
const int kParseOrder[12] = {enum_ct_synoptic, enum_ct_script,         enum_ct_variable, enum_ct_system,
                             enum_ct_report,   enum_ct_users,          enum_ct_menu,     enum_ct_help,
                             enum_ct_alarm,    enum_ct_changelanguage, enum_ct_event,    enum_ct_remote_assistance};
// String resource ids of one type: its label, and the first of its action labels, from which
// ActionLabel counts on.
struct TypeLabels {
    UINT label;
    UINT actions;  // 0: the type has no action labels
};
// Indexed by command type, like kTypeNames, so a new type needs its row at the same place in both
// tables.
const TypeLabels kLabels[12] = {
    {IDS_CMD_LABEL_SCREEN, IDS_CMD_ACTIONS_SCREEN},
    {IDS_CMD_LABEL_SCRIPT, IDS_CMD_ACTIONS_SCRIPT},
    {IDS_CMD_LABEL_VARIABLE, IDS_CMD_ACTIONS_VARIABLE},
    {IDS_CMD_LABEL_LANGUAGE, 0},
    {IDS_CMD_LABEL_MENU, 0},
    {IDS_CMD_LABEL_REPORT, IDS_CMD_ACTIONS_REPORT},
    {IDS_CMD_LABEL_SYSTEM, IDS_CMD_ACTIONS_SYSTEM},
    {IDS_CMD_LABEL_USERS, IDS_CMD_ACTIONS_USERS},
    {IDS_CMD_LABEL_HELP, 0},
    {IDS_CMD_LABEL_ALARM, IDS_CMD_ACTIONS_ALARM},
    {IDS_CMD_LABEL_EVENT, 0},
    {IDS_CMD_LABEL_REMOTE, IDS_CMD_ACTIONS_REMOTE},
};

// Once per low-memory period: the flag is set with the warning and cleared
// when memory is sufficient again.
void CheckLowMemory() {
    CGlobalData& data = GetGlobalData();
    if (data.IsVirtualMemoryLow()) {
        // exchange returns the old value, so when several threads find memory low at once, only
        // the one that turns the flag from false to true logs the warning.
        if (!data.m_bLowMemoryLatch.exchange(true)) data.LogSystemMessage(IDS_CMD_LOW_MEMORY, LOG_COLOUR_ALARM);
    } else {
        data.m_bLowMemoryLatch = false;
    }
}

// Attribute presence: CMarkup gives an empty text for a missing attribute.
bool HasAttrib(const markup::CMarkupArchive& ar, const char16_t* name) {
    for (int i = 0;; ++i) {
        const CString n = ar.GetAttribName(i);
        // An empty name marks the end of the attribute list, so the loop needs no count.
        if (n.IsEmpty()) return false;
        if (n == name) return true;
    }
}

// Text without a default of its own: kept when missing.
void ReadText(const markup::CMarkupArchive& ar, const char16_t* name, CString& value) {
    if (HasAttrib(ar, name)) value = ar.GetAttrib(name);
}
// Text whose default is empty.
CString ReadTextOrEmpty(const markup::CMarkupArchive& ar, const char16_t* name) { return ar.GetAttrib(name); }

void WriteBool(markup::CMarkupArchive& ar, const char16_t* name, bool value) {
    ar.SetAttrib(name, value ? u"1" : u"0");
}
void WriteInt(markup::CMarkupArchive& ar, const char16_t* name, LONG value) {
    CString text;
    text.Format(u"%d", value);
    ar.SetAttrib(name, text.GetString());
}
void WriteUInt(markup::CMarkupArchive& ar, const char16_t* name, UINT value) { ar.SetDWordAttrib(name, value); }

// x, y, width and the given height attribute into a rectangle.
void ReadRect(const markup::CMarkupArchive& ar, const char16_t* heightName, RECT& rect) {
    // x and y start from the caller's rectangle, but width and height start from 0, so a command
    // without a size gives an empty rectangle and not the caller's old size.
    LONG x = rect.left, y = rect.top, width = 0, height = 0;
    ar.ReadLongAttrib(u"x", x);
    ar.ReadLongAttrib(u"y", y);
    ar.ReadLongAttrib(u"width", width);
    // The name is a parameter because Synoptic commands store "height" and Report commands
    // "Height", and attribute names are case-sensitive in XML.
    ar.ReadLongAttrib(heightName, height);
    // The XML holds a size, RECT holds edges: x 10, y 20, width 300 and height 200 become left 10,
    // top 20, right 310 and bottom 220.
    rect = RECT{x, y, x + width, y + height};
}
// The reverse of ReadRect: edges 10 and 310 are written as x 10 and width 300.
void WriteRect(markup::CMarkupArchive& ar, const char16_t* heightName, const RECT& rect) {
    WriteInt(ar, u"x", rect.left);
    WriteInt(ar, u"y", rect.top);
    WriteInt(ar, u"width", rect.right - rect.left);
    WriteInt(ar, heightName, rect.bottom - rect.top);
}

// The print attributes of Report and Alarm commands.
void ReadPagePrint(const markup::CMarkupArchive& ar, PrintSettings& print) {
    ar.ReadLongAttrib(u"PageHeight", print.pageHeight);
    ar.ReadLongAttrib(u"PageWidth", print.pageWidth);
    ar.ReadLongAttrib(u"LeftMargin", print.leftMargin);
    ar.ReadLongAttrib(u"RightMargin", print.rightMargin);
    ar.ReadLongAttrib(u"TopMargin", print.topMargin);
    ar.ReadLongAttrib(u"BottomMargin", print.bottomMargin);
    // The flag passes through a LONG that starts from the current setting, so a missing attribute
    // leaves it as it was and a number other than 0 switches it on.
    LONG flag = print.showPrintDialog ? 1 : 0;
    ar.ReadLongAttrib(u"PrintDlg", flag);
    print.showPrintDialog = flag != 0;
    flag = print.landscape ? 1 : 0;
    ar.ReadLongAttrib(u"Landscape", flag);
    print.landscape = flag != 0;
    ar.ReadLongAttrib(u"Port", print.port);
    ReadText(ar, u"Printer", print.printerName);
    ReadText(ar, u"PortSettings", print.portSettings);
}
// Writes the names that ReadPagePrint reads, so the two must change together. The page limit is
// not among them: the Report and Alarm methods handle MaxPages themselves.
void WritePagePrint(markup::CMarkupArchive& ar, const PrintSettings& print) {
    WriteInt(ar, u"PageHeight", print.pageHeight);
    WriteInt(ar, u"PageWidth", print.pageWidth);
    WriteInt(ar, u"LeftMargin", print.leftMargin);
    WriteInt(ar, u"RightMargin", print.rightMargin);
    WriteInt(ar, u"TopMargin", print.topMargin);
    WriteInt(ar, u"BottomMargin", print.bottomMargin);
    WriteInt(ar, u"PrintDlg", print.showPrintDialog ? 1 : 0);
    WriteInt(ar, u"Landscape", print.landscape ? 1 : 0);
    WriteInt(ar, u"Port", print.port);
    ar.SetAttrib(u"Printer", print.printerName.GetString());
    ar.SetAttrib(u"PortSettings", print.portSettings.GetString());
}

CString ActionLabel(UINT base, LONG action) {
    // Base 0 marks a type without action labels. The labels of a type are consecutive resource
    // ids, so with a base of 1000 action 3 is string 1003.
    if (base == 0 || action < 0) return CString();
    return FormatResourceString(base + UINT(action));
}

}  // namespace

CString GetHistoricalLogName() { return u"!HisLog"; }

// ---- Construction -------------------------------------------------------------------------

CCommandInterpreter::CCommandInterpreter() {
    // Comes before the first Parse, which the other constructor runs as soon as this one is done
    // and whose description is put together from string resources.
    RegisterCommandStrings();
    // The destructor calls VariantClear on this value in every case, so it must be a valid empty
    // VARIANT even if nothing is ever saved in it.
    VariantInit(&m_strobeSaved);
}

// A null text gives an empty command of type enum_ct_unknown. The owner must be set before Parse,
// because BuildDescription asks it for the project document and for translated variable names.
CCommandInterpreter::CCommandInterpreter(LPCTSTR xml, ICommandOwner* owner) : CCommandInterpreter() {
    m_strXML = xml ? xml : u"";
    m_pOwner = owner;
    Parse();
}

CCommandInterpreter::~CCommandInterpreter() {
    // An object a script still holds refuses every call from now on.
    ReleaseAutomation();
    // Must stay ahead of the lines below, which give up the links and the saved value.
    EndPendingStrobe();
    if (GetGlobalData().m_bRunning.load()) m_links[LINK_VARIABLE].ReleaseInUse();
    VariantClear(&m_strobeSaved);
    ReleaseVariables();
    // The copy queued by PostToMainThread shares m_handOver with the thread that waits for it.
    // Finishing it here with FALSE keeps that thread from waiting for a command that no longer
    // exists.
    if (m_handOver) m_handOver->Finish(FALSE, false);
}

// Copies the text, the results of parsing and the hand-over fields, but not m_archive, m_links,
// m_strobeSaved or m_handOver. The readers work on the archive, so the target must have been
// parsed from the same text before, as PostToMainThread does it, or be given the text through
// SetXMLText afterwards.
CCommandInterpreter& CCommandInterpreter::operator=(const CCommandInterpreter& other) {
    if (this == &other) return *this;
    m_strXML = other.m_strXML;
    m_strDescription = other.m_strDescription;
    m_nType = other.m_nType;
    m_pOwner = other.m_pOwner;
    RepostDocument = other.RepostDocument;
    RepostCaller = other.RepostCaller;
    Synchronous = other.Synchronous;
    return *this;
}

// Replaces the archive as well, so attribute changes that were not fetched with GetXML before are
// lost. Text that cannot be parsed shows only in the type, which is then enum_ct_unknown.
void CCommandInterpreter::SetXMLText(const CString& xml) {
    m_strXML = xml;
    Parse();
}

// ---- XML ----------------------------------------------------------------------------------

BOOL CCommandInterpreter::Parse() {
    m_archive.SetDoc(m_strXML.GetString());
    m_archive.ResetPos();
    // The element found here stays the current one of the archive, and the attribute readers and
    // writers of this class all act on it. Code that moves the archive to another element has to
    // come back to this one.
    if (!m_archive.FindElem(u"CommandType")) {
        m_nType = enum_ct_unknown;
        return FALSE;
    }
    const CString name = m_archive.GetData();
    m_nType = enum_ct_unknown;
    // The order has no effect on the result, since the names all differ. Place 12 of kTypeNames is
    // not compared, so the text that SetCommandType writes for an unknown type reads back as
    // unknown.
    for (int type : kParseOrder)
        if (name == kTypeNames[type]) {
            m_nType = type;
            break;
        }
    if (m_nType == enum_ct_unknown) return FALSE;
    BuildDescription();
    return TRUE;
}

// Needs a type from 0 to 11, which indexes kLabels, and an archive placed on the command element.
// The text is the type's label, " - " and then the action or the target, or both; the log messages
// use it to name the command.
void CCommandInterpreter::BuildDescription() {
    CWdeDoc* document = m_pOwner ? m_pOwner->GetCommandDocument() : nullptr;
    CCommandHost& host = GetCommandHost();
    // The name is taken by value, so the host can translate it in place while the archive keeps
    // the stored one. Without an owner or a document it is shown as stored.
    auto renamedResource = [&](CString name, int kind) {
        if (m_pOwner && document) host.GetRenamedResourceName(document, name, kind);
        return name;
    };
    auto renamedVariable = [&](CString name) {
        if (!m_pOwner) return name;
        // The owner's own translation wins. Only when it answers FALSE, as an owner that is no
        // screen scope does, is the project's database asked.
        if (m_pOwner->TranslateVariableName(name)) return name;
        if (CDBVariableDoc* database = document ? host.GetDatabase(document) : nullptr)
            database->GetRenamedVariableName(name);
        return name;
    };

    // Starts at 0, so a command without the attribute is described by the first action label of
    // its type.
    LONG action = 0;
    m_archive.ReadLongAttrib(u"action", action);
    CString text = FormatResourceString(kLabels[m_nType].label) + u" - ";
    switch (m_nType) {
    case enum_ct_synoptic:
        text += ActionLabel(kLabels[m_nType].actions, action) + u" - " +
                renamedResource(m_archive.GetAttrib(u"synoptic"), RENAMED_SCREEN);
        break;
    case enum_ct_script:
        text += ActionLabel(kLabels[m_nType].actions, action) + u" - " +
                renamedResource(m_archive.GetAttrib(u"script"), RENAMED_SCRIPT);
        break;
    case enum_ct_variable:
        text +=
            ActionLabel(kLabels[m_nType].actions, action) + u" - " + renamedVariable(m_archive.GetAttrib(u"variable"));
        break;
    case enum_ct_report:
        // Actions 22 to 25 take the report's name from EmbRep and the others from dlr: action 23
        // shows EmbRep, action 21 shows dlr.
        text += ActionLabel(kLabels[m_nType].actions, action) + u" - " +
                m_archive.GetAttrib(action >= 22 && action <= 25 ? u"EmbRep" : u"dlr");
        break;
    case enum_ct_system: {
        text += ActionLabel(kLabels[m_nType].actions, action);
        // Only this action shows its timeout: a value of 5 adds " - 5", a missing attribute adds "
        // - 0".
        if (action == 9) {
            UINT timeout = 0;
            m_archive.ReadIntAttrib(u"timeout", timeout);
            CString wait;
            wait.Format(u" - %u", timeout);
            text += wait;
        }
        break;
    }
    case enum_ct_users:
    case enum_ct_alarm: text += ActionLabel(kLabels[m_nType].actions, action); break;
    case enum_ct_remote_assistance: {
        // This type keeps its action in an attribute of its own; the number read from "action"
        // above is not used.
        LONG remote = 0;
        m_archive.ReadLongAttrib(u"RemoteAssistanceAction", remote);
        text += ActionLabel(kLabels[m_nType].actions, remote);
        break;
    }
    // Here "action" holds a text and not a number, so it is shown as it stands.
    case enum_ct_changelanguage: text += m_archive.GetAttrib(u"action"); break;
    case enum_ct_menu: text += renamedResource(m_archive.GetAttrib(u"menu"), RENAMED_MENU); break;
    case enum_ct_help: text += m_archive.GetAttrib(u"topic"); break;
    case enum_ct_event: text += m_archive.GetAttrib(u"eventname"); break;
    default: break;
    }
    m_strDescription = text;
}

// Starts a new command without attributes; the former archive content is gone. A type out of range
// is kept in m_nType, while the element gets the name at the last place of the table. m_strXML and
// the description stay as they were: GetXML renews the first, SetXMLText both.
void CCommandInterpreter::SetCommandType(int type) {
    m_nType = type;
    const int index = (type >= 0 && type < enum_ct_unknown) ? type : enum_ct_unknown;
    m_archive.SetDoc(u"");
    m_archive.ResetPos();
    m_archive.AddElem(u"CommandType", kTypeNames[index]);
}

CString CCommandInterpreter::GetXML() {
    // The Set methods change only the archive. This call brings m_strXML up to date, and the
    // failure messages, operator= and the copy for the main thread all use m_strXML, so call it
    // after the last change. The description is not rebuilt.
    m_strXML = m_archive.GetDoc();
    return m_strXML;
}

CString CCommandInterpreter::GetAttribute(const char16_t* name) { return m_archive.GetAttrib(name); }
// Tells a missing attribute from an empty one; GetAttribute returns an empty text for both.
bool CCommandInterpreter::HasAttribute(const char16_t* name) { return HasAttrib(m_archive, name); }
void CCommandInterpreter::SetAttribute(const char16_t* name, const CString& value) {
    m_archive.SetAttrib(name, value.GetString());
}

// Two kinds of default run through the Get methods. A field that is reset first, such as monitor,
// gets a fixed value when its attribute is missing; a field that is not, such as action or
// caption, keeps what the caller put there. The caller must therefore fill the structure with its
// defaults before the call.
void CCommandInterpreter::GetSynopticCommand(SynopticCommandArgs& a, PrintSettings* print) {
    a.synoptic = ReadTextOrEmpty(m_archive, u"synoptic");
    m_archive.ReadLongAttrib(u"action", a.action);
    a.monitor = 0;
    m_archive.ReadIntAttrib(u"monitor", a.monitor);
    a.parameter = ReadTextOrEmpty(m_archive, u"parameter");
    ReadRect(m_archive, u"height", a.rect);
    m_archive.ReadBoolAttrib(u"Caption", a.caption);
    m_archive.ReadBoolAttrib(u"Border", a.border);
    m_archive.ReadBoolAttrib(u"Resizeable", a.resizeable);
    m_archive.ReadBoolAttrib(u"SysMenu", a.sysMenu);
    m_archive.ReadBoolAttrib(u"MinimizeBox", a.minimizeBox);
    m_archive.ReadBoolAttrib(u"MaximizeBox", a.maximizeBox);
    // Print settings are optional. Synoptic commands use short names of their own for page size
    // and margins, such as PageW and LMargin, so ReadPagePrint cannot read them.
    if (print) {
        LONG keep = print->keepProportions ? 1 : 0;
        m_archive.ReadLongAttrib(u"KeepPrintProportions", keep);
        print->keepProportions = keep != 0;
        m_archive.ReadLongAttrib(u"PageW", print->pageWidth);
        m_archive.ReadLongAttrib(u"PageH", print->pageHeight);
        m_archive.ReadLongAttrib(u"LMargin", print->leftMargin);
        m_archive.ReadLongAttrib(u"RMargin", print->rightMargin);
        m_archive.ReadLongAttrib(u"TMargin", print->topMargin);
        m_archive.ReadLongAttrib(u"BMargin", print->bottomMargin);
    }
}

// Like the other Set methods, it writes on the current element and replaces only the attributes it
// names; the rest stay. With a null print, print attributes already in the command are kept. A
// type must have been parsed or set before.
void CCommandInterpreter::SetSynopticCommand(const SynopticCommandArgs& a, const PrintSettings* print) {
    m_archive.SetAttrib(u"synoptic", a.synoptic.GetString());
    WriteInt(m_archive, u"action", a.action);
    WriteUInt(m_archive, u"monitor", a.monitor);
    m_archive.SetAttrib(u"parameter", a.parameter.GetString());
    WriteRect(m_archive, u"height", a.rect);
    WriteBool(m_archive, u"Caption", a.caption);
    WriteBool(m_archive, u"Border", a.border);
    WriteBool(m_archive, u"Resizeable", a.resizeable);
    WriteBool(m_archive, u"SysMenu", a.sysMenu);
    WriteBool(m_archive, u"MinimizeBox", a.minimizeBox);
    WriteBool(m_archive, u"MaximizeBox", a.maximizeBox);
    if (print) {
        WriteInt(m_archive, u"KeepPrintProportions", print->keepProportions ? 1 : 0);
        WriteInt(m_archive, u"PageW", print->pageWidth);
        WriteInt(m_archive, u"PageH", print->pageHeight);
        WriteInt(m_archive, u"LMargin", print->leftMargin);
        WriteInt(m_archive, u"RMargin", print->rightMargin);
        WriteInt(m_archive, u"TMargin", print->topMargin);
        WriteInt(m_archive, u"BMargin", print->bottomMargin);
    }
}

void CCommandInterpreter::GetScriptCommand(ScriptCommandArgs& a) {
    a.script = ReadTextOrEmpty(m_archive, u"script");
    m_archive.ReadLongAttrib(u"action", a.action);
    a.parameters = ReadTextOrEmpty(m_archive, u"parameters");
    // A missing attribute counts as 0, whatever the caller's structure held; action above keeps
    // the caller's value instead.
    a.newInstAllowed = 0;
    m_archive.ReadLongAttrib(u"newInstAllowed", a.newInstAllowed);
    a.timeout = 0;
    m_archive.ReadIntAttrib(u"timeout", a.timeout);
}

void CCommandInterpreter::GetVariableCommand(VariableCommandArgs& a) {
    a.variable = ReadTextOrEmpty(m_archive, u"variable");
    a.secondVariable = ReadTextOrEmpty(m_archive, u"SecondVariable");
    m_archive.ReadLongAttrib(u"action", a.action);
    a.strobe = 0;
    m_archive.ReadIntAttrib(u"strobe", a.strobe);
    a.value = ReadTextOrEmpty(m_archive, u"value");
    a.max = m_archive.GetAttrib(u"max");
    // The limits are texts because BindVariables also tries them as variable names. A missing
    // limit and an empty one are treated alike: both become "100.0" here and "0.0" for the
    // minimum.
    if (a.max.IsEmpty()) a.max = u"100.0";
    a.min = m_archive.GetAttrib(u"min");
    if (a.min.IsEmpty()) a.min = u"0.0";
    a.chars = 0;
    m_archive.ReadIntAttrib(u"chars", a.chars);
    a.alias = ReadTextOrEmpty(m_archive, u"alias");
    a.pwd = 0;
    m_archive.ReadLongAttrib(u"pwd", a.pwd);
}

// After a round trip through GetVariableCommand the default limits are stored as real attributes:
// a command without "max" then holds "100.0", and BindVariables will look that text up too.
void CCommandInterpreter::SetVariableCommand(const VariableCommandArgs& a) {
    m_archive.SetAttrib(u"variable", a.variable.GetString());
    m_archive.SetAttrib(u"SecondVariable", a.secondVariable.GetString());
    WriteInt(m_archive, u"action", a.action);
    WriteUInt(m_archive, u"strobe", a.strobe);
    m_archive.SetAttrib(u"value", a.value.GetString());
    m_archive.SetAttrib(u"max", a.max.GetString());
    m_archive.SetAttrib(u"min", a.min.GetString());
    WriteUInt(m_archive, u"chars", a.chars);
    m_archive.SetAttrib(u"alias", a.alias.GetString());
    WriteInt(m_archive, u"pwd", a.pwd);
}

void CCommandInterpreter::GetSystemCommand(SystemCommandArgs& a) {
    m_archive.ReadLongAttrib(u"action", a.action);
    // The two texts keep the caller's values when missing, but the timeout falls back to 0.
    ReadText(m_archive, u"parameters", a.parameters);
    ReadText(m_archive, u"workingpath", a.workingPath);
    a.timeout = 0;
    m_archive.ReadIntAttrib(u"timeout", a.timeout);
}

void CCommandInterpreter::GetReportCommand(ReportCommandArgs& a, LONG projectBuild, PrintSettings* print) {
    a.dlr = ReadTextOrEmpty(m_archive, u"dlr");
    m_archive.ReadLongAttrib(u"action", a.action);
    ReadRect(m_archive, u"Height", a.rect);
    m_archive.ReadBoolAttrib(u"Toolbar", a.toolbar);
    m_archive.ReadBoolAttrib(u"GroupTree", a.groupTree);
    a.selectDate = false;
    m_archive.ReadBoolAttrib(u"SelectDate", a.selectDate);
    ReadText(m_archive, u"TemplateFile", a.templateFile);
    ReadText(m_archive, u"DestinationFile", a.destinationFile);
    ReadText(m_archive, u"Query", a.query);
    m_archive.ReadIntAttrib(u"MaxPages", a.maxPages);
    a.referencePeriod = 0;
    m_archive.ReadLongAttrib(u"ReferencePeriod", a.referencePeriod);
    // The default depends on the project's build: 1049 gives 1, 1050 and later give 0. An
    // ExportFormat attribute overrides either.
    a.exportFormat = projectBuild >= 1050 ? 0 : 1;
    m_archive.ReadLongAttrib(u"ExportFormat", a.exportFormat);
    a.separator = 59;
    m_archive.ReadByteAttrib(u"Sep", a.separator);
    a.pathExport = ReadTextOrEmpty(m_archive, u"PathExpDataLogger");
    a.appendExport = 0;
    m_archive.ReadLongAttrib(u"AppendDataExpDataLogger", a.appendExport);
    ReadText(m_archive, u"Recipient", a.recipient);
    ReadText(m_archive, u"EmbRep", a.embeddedReport);
    if (print) {
        // MaxPages fills both structures, and each keeps its own starting value when the attribute
        // is missing.
        m_archive.ReadIntAttrib(u"MaxPages", print->maxPages);
        ReadPagePrint(m_archive, *print);
    }
}

void CCommandInterpreter::SetReportCommand(const ReportCommandArgs& a, const PrintSettings* print) {
    m_archive.SetAttrib(u"dlr", a.dlr.GetString());
    WriteInt(m_archive, u"action", a.action);
    WriteRect(m_archive, u"Height", a.rect);
    WriteBool(m_archive, u"Toolbar", a.toolbar);
    WriteBool(m_archive, u"GroupTree", a.groupTree);
    WriteBool(m_archive, u"SelectDate", a.selectDate);
    m_archive.SetAttrib(u"TemplateFile", a.templateFile.GetString());
    m_archive.SetAttrib(u"DestinationFile", a.destinationFile.GetString());
    m_archive.SetAttrib(u"Query", a.query.GetString());
    // The page limit stored is the one in the arguments; print->maxPages is not written.
    WriteUInt(m_archive, u"MaxPages", a.maxPages);
    WriteInt(m_archive, u"ReferencePeriod", a.referencePeriod);
    WriteInt(m_archive, u"ExportFormat", a.exportFormat);
    WriteUInt(m_archive, u"Sep", a.separator);
    m_archive.SetAttrib(u"PathExpDataLogger", a.pathExport.GetString());
    WriteInt(m_archive, u"AppendDataExpDataLogger", a.appendExport);
    m_archive.SetAttrib(u"Recipient", a.recipient.GetString());
    m_archive.SetAttrib(u"EmbRep", a.embeddedReport.GetString());
    if (print) WritePagePrint(m_archive, *print);
}

void CCommandInterpreter::GetUsersCommand(UsersCommandArgs& a) {
    m_archive.ReadLongAttrib(u"action", a.action);
    a.level = 0;
    // Levels are unsigned; a writer that stored one as a signed 16-bit
    // number ("-1") means the same 16 bits.
    LONG level = 0;
    if (HasAttrib(m_archive, u"level")) {
        m_archive.ReadLongAttrib(u"level", level);
        // Only -32768 to -1 is cut to 16 bits: "-1" gives 65535 and "-32768" gives 32768. A value
        // of 5 stays 5.
        a.level = (level < 0 && level >= -32768) ? UINT(WORD(level)) : UINT(level);
    }
}

void CCommandInterpreter::GetHelpCommand(HelpCommandArgs& a) {
    m_archive.ReadLongAttrib(u"action", a.action);
    a.topic = ReadTextOrEmpty(m_archive, u"topic");
}

void CCommandInterpreter::SetMenuCommand(const CString& menu, LONG x, LONG y) {
    m_archive.SetAttrib(u"menu", menu.GetString());
    WriteInt(m_archive, u"x", x);
    WriteInt(m_archive, u"y", y);
}

void CCommandInterpreter::GetAlarmCommand(AlarmCommandArgs& a, PrintSettings* print) {
    m_archive.ReadLongAttrib(u"action", a.action);
    ReadText(m_archive, u"AreaFilter", a.areaFilter);
    ReadText(m_archive, u"Report", a.report);
    ReadText(m_archive, u"Period", a.period);
    ReadText(m_archive, u"Duration", a.duration);
    ReadText(m_archive, u"Date", a.date);
    ReadText(m_archive, u"TemplateFile", a.templateFile);
    ReadText(m_archive, u"DestinationFile", a.destinationFile);
    ReadText(m_archive, u"Query", a.query);
    ReadText(m_archive, u"Recipient", a.recipient);
    m_archive.ReadBoolAttrib(u"Toolbar", a.toolbar);
    m_archive.ReadBoolAttrib(u"GroupTree", a.groupTree);
    m_archive.ReadIntAttrib(u"MaxPages", a.maxPages);
    if (print) {
        // Unlike in GetReportCommand, the print settings take over the limit from the arguments,
        // so a missing MaxPages gives both the caller's value in a.maxPages.
        print->maxPages = a.maxPages;
        ReadPagePrint(m_archive, *print);
    }
}

void CCommandInterpreter::SetAlarmCommand(const AlarmCommandArgs& a, const PrintSettings* print) {
    WriteInt(m_archive, u"action", a.action);
    m_archive.SetAttrib(u"AreaFilter", a.areaFilter.GetString());
    m_archive.SetAttrib(u"Report", a.report.GetString());
    m_archive.SetAttrib(u"Period", a.period.GetString());
    m_archive.SetAttrib(u"Duration", a.duration.GetString());
    m_archive.SetAttrib(u"Date", a.date.GetString());
    m_archive.SetAttrib(u"TemplateFile", a.templateFile.GetString());
    m_archive.SetAttrib(u"DestinationFile", a.destinationFile.GetString());
    m_archive.SetAttrib(u"Query", a.query.GetString());
    m_archive.SetAttrib(u"Recipient", a.recipient.GetString());
    WriteBool(m_archive, u"Toolbar", a.toolbar);
    WriteBool(m_archive, u"GroupTree", a.groupTree);
    WriteUInt(m_archive, u"MaxPages", a.maxPages);
    if (print) WritePagePrint(m_archive, *print);
}

// ---- Variables ----------------------------------------------------------------------------

void CCommandInterpreter::ReleaseVariables() {
    // ReleaseInUse has to come first, while the link still names its variable. Clearing the link
    // afterwards leaves nothing to release in a second call, such as the destructor's after
    // BindVariables.
    for (CDBVariablePlusBit& link : m_links) {
        link.ReleaseInUse();
        link.Variable = nullptr;
        link.Bit = 255;
    }
}

// Binds afresh at each call: the old links are released first. A command of another type returns
// FALSE with its links untouched. The result depends on the two variables alone; whether value,
// minimum or maximum name a variable does not change it.
BOOL CCommandInterpreter::BindVariables(CWdeDoc* document, CPropertyBaseUpdater* requester, SaidLines* said) {
    if (m_nType != enum_ct_variable) return FALSE;
    VariableCommandArgs args;
    GetVariableCommand(args);
    ReleaseVariables();

    // Null for a null requester and for one without a scope of its own; the names are then looked
    // up in the database only.
    ICommandOwner* scope = dynamic_cast<ICommandOwner*>(requester);
    CDBVariableDoc* database = GetCommandHost().GetDatabase(document);
    // "min" and "max" read as "0.0" and "100.0" when empty; only what the
    // attributes hold is looked up.
    const CString given[LINK_COUNT] = {args.variable, args.secondVariable, ReadTextOrEmpty(m_archive, u"value"),
                                       ReadTextOrEmpty(m_archive, u"min"), ReadTextOrEmpty(m_archive, u"max")};
    for (int i = 0; i < LINK_COUNT; ++i) {
        // Empty optional texts leave their link cleared by ReleaseVariables. The main variable is
        // looked up even when its name is empty.
        if (i != LINK_VARIABLE && given[i].IsEmpty()) continue;
        rtdb::VariableReference reference;
        // The requester's scope goes first, so its alias or local variable hides a project
        // variable of the same name. The database is asked when the scope finds nothing or gives
        // no variable.
        if (!(scope && scope->ResolveCommandVariable(given[i], reference) && reference.variable) && database)
            reference = database->GetVariableReference(given[i]);
        m_links[i].Variable = reference.variable;
        m_links[i].Bit = reference.bit;
        // The use is counted in the requester's name once the link holds its variable;
        // ReleaseVariables gives it back.
        if (reference.variable) m_links[i].AcquireInUse(requester);
    }

    auto reportMissing = [&](const CString& variable) {
        CString name, kind;
        if (requester) requester->GetObjectInfo(name, kind, TRUE);
        // With a set in said, each combination of object, kind, description and variable is logged
        // once: insert reports false in second for a key already there. The line breaks keep the
        // parts of the key apart. With null, every call logs.
        if (said && !said->insert((name + u'\n' + kind + u'\n' + m_strDescription + u'\n' + variable).Str()).second)
            return;
        GetGlobalData().LogSystemMessage(IDS_CMD_VARIABLE_NOT_FOUND, LOG_COLOUR_MESSAGE, name, kind, m_strDescription);
    };
    // Setting a screen alias can do without a main variable, so its absence is no error there.
    // Value and limits are not reported either, since such a text may simply be a number.
    if (!m_links[LINK_VARIABLE].Variable && args.action != enum_svm_SetSynopticAlias) reportMissing(args.variable);
    if (!args.secondVariable.IsEmpty() && !m_links[LINK_SECOND].Variable) reportMissing(args.secondVariable);
    return (m_links[LINK_VARIABLE].Variable || m_links[LINK_SECOND].Variable) ? TRUE : FALSE;
}

// ---- Execution ----------------------------------------------------------------------------

void CCommandInterpreter::ReportFailure() const {
    GetGlobalData().LogSystemMessage(IDS_CMD_EXECUTION_FAILED, LOG_COLOUR_MESSAGE, m_strDescription, m_strXML);
}

// Decides in a fixed order: an unknown type is refused, Variable runs at once on the calling
// thread, four user-interface types may move to the main thread, then a registered action is
// preferred to the built-in method. The hand-over must precede the action, or an action registered
// for such a type would run on the calling thread.
BOOL CCommandInterpreter::Execute(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CheckLowMemory();
    if (m_nType < 0 || m_nType >= enum_ct_unknown) {
        GetGlobalData().LogSystemMessage(IDS_CMD_UNKNOWN_COMMAND, LOG_COLOUR_ALARM, m_strDescription, m_strXML);
        return FALSE;
    }
    // Returns before GetCommandAction, so an action registered for this type is not used here.
    if (m_nType == enum_ct_variable) return ExecuteVariable(document, caller);

    switch (m_nType) {
    case enum_ct_changelanguage:
    case enum_ct_menu:
    case enum_ct_users:
    case enum_ct_help: {
        const BOOL canPost = CanPostToMainThread();
        // For an owner served to a network client, menu, users and help commands end here with
        // FALSE. A language change goes on below, on the calling thread.
        if (!canPost && m_nType != enum_ct_changelanguage) return FALSE;
        BOOL handed = FALSE;
        // FALSE from PostToMainThread means that this already is the main thread, and the command
        // is carried out below. The queued copy takes that path when it is executed there.
        if (canPost && PostToMainThread(document, caller, handed)) return handed;
        break;
    }
    default: break;
    }
    // A layer above may carry a type out itself (the scripts do).
    if (CommandAction action = GetCommandAction(m_nType)) return action(*this, document, caller);
    // Synoptic, System, Alarm, Report, Event and RemoteAssistance commands arrive here without a
    // hand-over step, on whatever thread called Execute.
    switch (m_nType) {
    case enum_ct_synoptic: return ExecuteSynoptic(document, caller);
    case enum_ct_changelanguage: return ExecuteLanguage(document, caller);
    case enum_ct_menu: return ExecuteMenu(document);
    case enum_ct_users: return ExecuteUsers(document);
    case enum_ct_help: return ExecuteHelp(document, caller);
    case enum_ct_system: return ExecuteSystem(document);
    case enum_ct_alarm: return ExecuteAlarm(document, caller);
    case enum_ct_report: return ExecuteReport(document, caller);
    case enum_ct_event: return ExecuteEvent(document);
    case enum_ct_remote_assistance: return ExecuteRemoteAssistance(document);
    default:
        // Script commands are run by the script layer, which registers itself.
        ReportFailure();
        return FALSE;
    }
}

// A command without an owner may be posted; only an owner served to a network client prevents it.
BOOL CCommandInterpreter::CanPostToMainThread() {
    return (m_pOwner && m_pOwner->IsServedToNetworkClient()) ? FALSE : TRUE;
}

// The return value tells whether the command is dealt with, and handedResult how it went. FALSE
// means only that the caller has to run it itself.
BOOL CCommandInterpreter::PostToMainThread(CWdeDoc* document, CPropertyBaseUpdater* caller, BOOL& handedResult) {
    handedResult = FALSE;
    // The main thread must not queue and wait, because it would be waiting for itself.
    if (GetCurrentThreadId() == GetGlobalData().m_dwUIThreadId) return FALSE;
    // Set on this command before the copy is made, so that the assignment carries both over and
    // the copy can be executed with the same document and caller.
    RepostDocument = document;
    RepostCaller = caller;
    // The constructor parses the text and so fills the copy's archive, which the assignment would
    // not do. It gets no owner, so its description lacks translated names; the assignment then
    // brings the owner and the finished description.
    auto* copy = new CCommandInterpreter(m_strXML.GetString(), nullptr);
    *copy = *this;
    // Shared by both sides, since either may end first: the copy can be deleted while this thread
    // is still waking up, or the wait can end with the copy still in the list.
    auto handOver = std::make_shared<commands::HandOver>();
    // Must be set before queueing. From then on the copy belongs to the list and can be run and
    // deleted at once, so it is not touched again here.
    copy->m_handOver = handOver;
    CCommandHost& host = GetCommandHost();
    if (!host.QueueMainThreadCommand(document, copy)) {
        // Nobody serves the main-thread list: the action is not carried out.
        ReportFailure();
        // TRUE with handedResult still FALSE: Execute returns the failure and does not run the
        // action on this thread.
        return TRUE;
    }
    // The condition lets the wait end when the project stops, as the main thread may then no
    // longer get to the copy.
    handedResult = handOver->Wait([&] { return host.IsProjectRunning(document) != FALSE; });
    return TRUE;
}
