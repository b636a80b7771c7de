// Text in a station message's data block, and the variable state record: the
// XML text that carries a variable's value, time stamp, quality, change
// notes, statistics and structure members between stations.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCMessage.h"

class CDBVariableObj;
class CPropertyBaseUpdater;

// The block holds the text in the narrow code page, one byte per character,
// without a terminating zero.
void GetMessageText(const MsgConnect::MCMessage& message, CString& text);
void SetMessageText(MsgConnect::MCMessage& message, const CString& text);

// With a quality given, the record carries it in place of the variable's.
CString VariableStateToXML(CDBVariableObj* variable, BOOL withStatistics, const WORD* quality = nullptr);
// The write result of the value, or 0 when the text is no state record.
// With an expected value and time stamp (GetValueState) the value is stored
// only while the variable still holds them; when another writer came first
// nothing of the record is stored and *changedMeanwhile is true.
WORD VariableStateFromXML(CDBVariableObj* variable, const CString& text, CPropertyBaseUpdater* changer,
                          BOOL withStatistics, LPCTSTR changeText = nullptr, LPCTSTR comment = nullptr,
                          const VARIANT* expectedValue = nullptr, const COleDateTime* expectedTimeStamp = nullptr,
                          bool* changedMeanwhile = nullptr);
BOOL ReadVariableStateNotes(CDBVariableObj* variable, const CString& text);
// The record's quality alone; false when it carries none.
bool ReadVariableStateQuality(const CString& text, WORD& quality);
