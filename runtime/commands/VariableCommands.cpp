// The Variable command: set, reset, toggle and strobe a variable, step it
// within limits, entry pads, digit-by-digit entry, copies of values and
// statistics, string-table texts, screen aliases and trace clearing. Every
// write passes the command's caller as the changer.
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "platform/mfc/Exception.h"
#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

// Pending strobes of all threads: timer id -> command. Commands are created
// and destroyed on any thread, so the map and each command's timer field
// are only touched under this lock.
std::mutex& StrobeLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_map<UINT_PTR, CCommandInterpreter*>& StrobeMap() {
    static std::unordered_map<UINT_PTR, CCommandInterpreter*> map(17);
    return map;
}
UINT_PTR g_strobeEventId = 0;  // under the strobe lock

bool IsTextVariable(const CDBVariableObj* v) { return v->Type == enum_VAR_TYPE_STRING; }

CString VariantText(const VARIANT& value) {
    if (value.vt == VT_BSTR) return CString(value.bstrVal ? value.bstrVal : u"");
    VARIANT text;
    VariantInit(&text);
    CString result;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR)
        result = text.bstrVal ? text.bstrVal : u"";
    VariantClear(&text);
    return result;
}

// A double from a VARIANT; a true boolean counts 1. False when it has none.
bool VariantDouble(const VARIANT& value, double& out) {
    if (value.vt == VT_BOOL) {
        out = value.boolVal ? 1.0 : 0.0;
        return true;
    }
    VARIANT number;
    VariantInit(&number);
    const bool ok = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)) && number.vt == VT_R8;
    if (ok) out = number.dblVal;
    VariantClear(&number);
    return ok;
}

// A limit or step text read as a single-precision number; a text that holds
// none gives 0.
double TextNumber(const CString& text) {
    float value = 0.0f;
    std::sscanf(text.ToUtf8().c_str(), "%f", &value);
    return value;
}

// The value a link reads: the whole value, or the bit or element as a double.
bool ReadLinkValue(CDBVariablePlusBit& link, VARIANT& out) {
    VariantClear(&out);
    if (link.Bit == 255) return link.Variable->GetValue(&out, FALSE) != FALSE;
    out.vt = VT_R8;
    out.dblVal = link.Variable->GetBitAsDouble(link.Bit);
    return true;
}

// The number a Value, Min or Max link's variable gives.
double LinkNumber(CDBVariablePlusBit& link) {
    VARIANT value;
    VariantInit(&value);
    double result = 0.0;
    if (ReadLinkValue(link, value)) VariantDouble(value, result);
    VariantClear(&value);
    return result;
}

// Writes to the link: the VARIANT as it is to the whole variable, or as a
// double to its bit or element.
void WriteLink(CDBVariablePlusBit& link, VARIANT& value, CPropertyBaseUpdater* changer) {
    if (link.Bit == 255) {
        link.Variable->SetValue(&value, changer, FALSE);
        return;
    }
    double number = 0.0;
    if (VariantDouble(value, number)) link.Variable->SetValueOfBit(number, link.Bit, changer, 0);
}

void WriteLinkText(CDBVariablePlusBit& link, const CString& text, CPropertyBaseUpdater* changer) {
    CComVariant value(text.GetString());
    WriteLink(link, value, changer);
}

void WriteWholeText(CDBVariableObj* variable, const CString& text, CPropertyBaseUpdater* changer) {
    CComVariant value(text.GetString());
    variable->SetValue(&value, changer, FALSE);
}

CString WholeText(CDBVariableObj* variable) {
    CComVariant value;
    if (!variable->GetValue(&value, FALSE)) return CString();
    return VariantText(value);
}

// The text the append modes take when the command has no value.
CString CallerText(CPropertyBaseUpdater* caller) {
    if (!caller) return CString();
    CString text;
    if (auto* owner = dynamic_cast<ICommandOwner*>(caller); owner && owner->GetCommandText(text)) return text;
    CString kind;
    caller->GetObjectInfo(text, kind, TRUE);
    return text;
}

}  // namespace

UINT_PTR CCommandInterpreter::GetStrobeTimer() const {
    std::lock_guard guard(StrobeLock());
    return m_strobeTimer;
}

void CALLBACK CCommandInterpreter::StrobeTimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
    KillTimer(nullptr, timerId);
    CComVariant saved;
    CDBVariableObj* variable = nullptr;
    BYTE bit = 255;
    CPropertyBaseUpdater* changer = nullptr;
    {
        std::lock_guard guard(StrobeLock());
        auto it = StrobeMap().find(timerId);
        if (it == StrobeMap().end()) return;
        CCommandInterpreter* command = it->second;
        StrobeMap().erase(it);
        command->m_strobeTimer = 0;
        // The saved value stays with the command: a re-triggered strobe
        // restores the value from before the first one again.
        saved = command->m_strobeSaved;
        variable = command->m_links[LINK_VARIABLE].Variable;
        bit = command->m_links[LINK_VARIABLE].Bit;
        changer = command->RepostCaller;
    }
    if (!variable) return;
    try {
        CDBVariablePlusBit link(variable, bit);
        WriteLink(link, saved, changer);
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
}

void CCommandInterpreter::EndPendingStrobe() {
    const UINT_PTR timer = GetStrobeTimer();
    if (timer) StrobeTimerProc(nullptr, 0, timer, 0);
}

BOOL CCommandInterpreter::ExecuteVariable(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    VariableCommandArgs args;
    GetVariableCommand(args);
    CDBVariablePlusBit& link = m_links[LINK_VARIABLE];
    CDBVariableObj* variable = link.Variable;
    if (!variable && args.action != enum_svm_SetSynopticAlias) {
        ReportFailure();
        return FALSE;
    }
    const char16_t separator = GetGlobalData().m_chDecimalSep.load();
    const CString sep(separator);
    try {
        switch (args.action) {
        case enum_svm_set: WriteLinkText(link, args.value, caller); break;
        case enum_svm_reset: {
            variable->AppendDecimalMode = false;
            variable->DecimalDigitsEntered = 0;
            if (IsTextVariable(variable)) {
                WriteLinkText(link, CString(), caller);
            } else {
                CComVariant zero(LONG(0));
                WriteLink(link, zero, caller);
            }
            break;
        }
        case enum_svm_toggle: {
            CComVariant current;
            ReadLinkValue(link, current);
            if (current.vt == VT_BSTR) {
                const bool empty = !current.bstrVal || !current.bstrVal[0];
                WriteLinkText(link, empty ? args.value : CString(), caller);
                break;
            }
            CComVariant flag;
            if (FAILED(VariantChangeType(&flag, &current, 0, VT_BOOL))) {
                WriteLink(link, current, caller);
            } else if (flag.boolVal) {
                CComVariant zero(LONG(0));
                WriteLink(link, zero, caller);
            } else {
                WriteLinkText(link, args.value, caller);
            }
            break;
        }
        case enum_svm_strobe: {
            CComVariant old;
            ReadLinkValue(link, old);
            UINT_PTR pending = 0;
            {
                std::lock_guard guard(StrobeLock());
                pending = m_strobeTimer;
                if (!pending) VariantCopy(&m_strobeSaved, &old);
            }
            if (pending) StrobeTimerProc(nullptr, 0, pending, 0);
            WriteLinkText(link, args.value, caller);
            if (Synchronous) {
                Sleep(args.strobe);
                WriteLink(link, old, caller);
                break;
            }
            std::lock_guard guard(StrobeLock());
            RepostCaller = caller;
            if (++g_strobeEventId < 9999) g_strobeEventId = 9999;
            const UINT_PTR timer =
                SetTimer(nullptr, g_strobeEventId, args.strobe, &CCommandInterpreter::StrobeTimerProc);
            if (timer) {
                m_strobeTimer = timer;
                StrobeMap()[timer] = this;
            }
            break;
        }
        case enum_svm_increase:
        case enum_svm_decrease: {
            if (args.value.IsEmpty()) break;
            const bool up = args.action == enum_svm_increase;
            const double step = m_links[LINK_VALUE].Variable ? LinkNumber(m_links[LINK_VALUE]) : TextNumber(args.value);
            CComVariant whole;
            variable->GetValue(&whole, FALSE);
            const VARTYPE type = whole.vt;
            double current = 0.0;
            VariantDouble(whole, current);
            CDBVariablePlusBit& limitLink = m_links[up ? LINK_MAX : LINK_MIN];
            const double limit = limitLink.Variable ? LinkNumber(limitLink) : TextNumber(up ? args.max : args.min);
            double result = up ? current + step : current - step;
            if (up ? result > limit : result < limit) result = limit;
            if (current == limit) break;
            CComVariant out(result);
            if (type != VT_EMPTY && type != VT_R8) VariantChangeType(&out, &out, 0, type);
            variable->SetValue(&out, caller, FALSE);
            break;
        }
        case enum_svm_alphanumeric:
        case enum_svm_numeric: {
            if (!CanPostToMainThread()) return m_pOwner->RequestRemotePad(*this, caller);
            CCommandHost& host = GetCommandHost();
            if (args.action == enum_svm_alphanumeric) {
                CString text = WholeText(variable);
                UINT maxChars = args.chars;
                if (variable->EngineeringData) {
                    maxChars = UINT(variable->EUMax);
                    if (maxChars) --maxChars;
                }
                if (host.AlphaNumericEntry(text, args.pwd != 0, variable->GetFullName(), maxChars))
                    WriteLinkText(link, text, caller);
                break;
            }
            double value = variable->GetValueAsDouble();
            double maximum = variable->EngineeringData ? variable->EUMax : TextNumber(args.max);
            double minimum = variable->EngineeringData ? variable->EUMin : TextNumber(args.min);
            if (m_links[LINK_MAX].Variable) maximum = LinkNumber(m_links[LINK_MAX]);
            if (m_links[LINK_MIN].Variable) minimum = LinkNumber(m_links[LINK_MIN]);
            if (host.NumericEntry(value, variable->GetFullName(), &maximum, &minimum, variable->DefaultFormat,
                                  variable->Type)) {
                CComVariant out(value);
                WriteLink(link, out, caller);
            }
            break;
        }
        case enum_svm_AppendValue: {
            const CString digit = args.value.IsEmpty() ? CallerText(caller) : args.value;
            CString text = WholeText(variable);
            if (variable->AppendDecimalMode && !IsTextVariable(variable)) {
                if (text.Find(separator) < 0) text += sep;
                if (digit == u"0") {
                    ++variable->DecimalDigitsEntered;
                } else {
                    for (; variable->DecimalDigitsEntered > 0; --variable->DecimalDigitsEntered) text += u"0";
                    text += digit;
                }
            } else if (!IsTextVariable(variable) && text.Find(separator) >= 0) {
                text.Insert(text.Find(separator), digit);
            } else {
                text += digit;
            }
            WriteWholeText(variable, text, caller);
            break;
        }
        case enum_svm_BackValue: {
            CString text = WholeText(variable);
            if (text.IsEmpty()) break;
            text = text.Left(text.GetLength() - 1);
            if (text.IsEmpty() && !IsTextVariable(variable)) text = u"0";
            WriteWholeText(variable, text, caller);
            break;
        }
        case enum_svm_SwapPlusMinus: {
            CComVariant out(-variable->GetValueAsDouble());
            variable->SetValue(&out, caller, FALSE);
            break;
        }
        case enum_svm_AppendDecimalMode:
            variable->DecimalDigitsEntered = 0;
            variable->AppendDecimalMode = !variable->AppendDecimalMode;
            break;
        case enum_svm_MoveValue: {
            CDBVariablePlusBit& second = m_links[LINK_SECOND];
            if (!second.Variable) return FALSE;
            if (link.Bit == 255 && second.Bit == 255) {
                CComVariant whole;
                variable->GetValue(&whole, FALSE);
                second.Variable->SetValue(&whole, caller, FALSE);
            } else {
                const double source =
                    link.Bit == 255 ? variable->GetValueAsDouble() : variable->GetBitAsDouble(link.Bit);
                second.Variable->SetValueOfBit(source, second.Bit, caller, 0);
            }
            break;
        }
        case enum_svm_ResetStatistics: return variable->ResetStatistics();
        case enum_svm_MoveMinValue:
        case enum_svm_MoveMaxValue:
        case enum_svm_MoveAveValue: {
            CDBVariablePlusBit& second = m_links[LINK_SECOND];
            CStatisticDataValue* statistics = variable->Statistics[STAT_TOTAL];
            if (!second.Variable || !statistics) return FALSE;
            CComVariant value(args.action == enum_svm_MoveMinValue   ? statistics->MinValue
                              : args.action == enum_svm_MoveMaxValue ? statistics->MaxValue
                                                                     : statistics->AveValue);
            second.Variable->SetValue(&value, caller, FALSE);
            break;
        }
        case enum_svm_SetStringID: {
            CWdeDoc* lookup = document;
            if (auto* owner = dynamic_cast<ICommandOwner*>(caller))
                if (CWdeDoc* alternate = owner->GetAlternateProjectDoc()) lookup = alternate;
            CString text;
            if (!GetCommandHost().GetStringFromID(lookup, args.value, text)) text = args.value;
            WriteLinkText(link, text, caller);
            break;
        }
        case enum_svm_SetSynopticAlias:
            if (m_pOwner) m_pOwner->SetScreenAlias(args.alias, args.value);
            break;
        case SVM_CLEAR_TRACE: GetCommandHost().ClearTraceRows(document, variable); break;
        case SVM_APPEND_TEXT:
        case SVM_DECIMAL_APPEND_TEXT: {
            if (args.action == SVM_DECIMAL_APPEND_TEXT) {
                variable->DecimalDigitsEntered = 0;
                variable->AppendDecimalMode = !variable->AppendDecimalMode;
                if (!variable->AppendDecimalMode) break;
            }
            const CString tail =
                args.action == SVM_DECIMAL_APPEND_TEXT || !args.value.IsEmpty() ? args.value : CallerText(caller);
            CString text = WholeText(variable);
            if (args.action == SVM_APPEND_TEXT && text == u"0") text.Empty();
            if (variable->AppendDecimalMode && text.Find(separator) < 0) {
                if (text.IsEmpty()) text = u"0";
                text += sep;
            }
            text += tail;
            // Stored as typed: the variable counts as a text variable for
            // this one write.
            const BYTE type = variable->Type;
            variable->Type = enum_VAR_TYPE_STRING;
            WriteWholeText(variable, text, caller);
            variable->Type = type;
            break;
        }
        default: break;
        }
    } catch (CException* e) {
        e->Delete();
        ReportFailure();
        return FALSE;
    } catch (...) {
        ReportFailure();
        return FALSE;
    }
    return TRUE;
}

void CCommandInterpreter::ApplyRemoteEntry(const CString& entered, CPropertyBaseUpdater* requester) {
    VariableCommandArgs args;
    GetVariableCommand(args);
    CDBVariablePlusBit& link = m_links[LINK_VARIABLE];
    CDBVariableObj* variable = link.Variable;
    if (!variable) return;
    auto cutText = [&](UINT limit) {
        CString text = entered;
        if (limit > 1 && limit - 1 < UINT(text.GetLength())) text = text.Left(int(limit - 1));
        return text;
    };
    try {
        if (IsTextVariable(variable)) {
            const CString text = cutText(variable->EngineeringData ? UINT(variable->EUMax) : args.chars);
            WriteLinkText(link, text, requester);
            return;
        }
        double maximum, minimum;
        if (variable->EngineeringData) {
            maximum = variable->EUMax;
            minimum = variable->EUMin;
        } else {
            maximum = m_links[LINK_MAX].Variable ? LinkNumber(m_links[LINK_MAX]) : TextNumber(args.max);
            minimum = m_links[LINK_MIN].Variable ? LinkNumber(m_links[LINK_MIN]) : TextNumber(args.min);
        }
        float number = 0.0f;
        if (std::sscanf(entered.ToUtf8().c_str(), "%f", &number) != 1) return;
        if (number < minimum || number > maximum) return;
        CComVariant out(static_cast<double>(number));
        WriteLink(link, out, requester);
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
}
