// The entry points of the Sendrix plug-in as the alarm dispatcher binds them
// by name.
#pragma once

#include "platform/win32/Types.h"

#define SENDRIX_EXPORT extern "C" __attribute__((visibility("default")))

SENDRIX_EXPORT int TestFunc();
SENDRIX_EXPORT int ShowSettings();
SENDRIX_EXPORT DWORD GetMediaId();
SENDRIX_EXPORT INT_PTR GetModuleVersion(INT_PTR argument);
// 1 when the settings file was read, 0 when it is missing or unreadable.
SENDRIX_EXPORT int ModuleLoadSettings(LPCWSTR settingsPath);
// 0 sent, a negative result code otherwise. The fifth text is not used.
SENDRIX_EXPORT int SendKivMessage(LPCWSTR text, LPCWSTR countryCode, LPCWSTR prefix, LPCWSTR number, LPCWSTR extra);
// block: the coding word, then one 8-byte element per user-data byte (or
// UTF-16 text from byte 2 for coding 0); count: the element count.
SENDRIX_EXPORT int SendPDUMessage(const void* block, int count, LPCWSTR countryCode, LPCWSTR prefix, LPCWSTR number,
                                  LPCWSTR extra);
// After a send: 1 when it gave -9 although the modem took the whole message
// without refusing it (its confirmation did not come, or could not be read),
// so that the message may have been sent; 0 otherwise. A caller that sends
// again on -9 sends such a message twice.
SENDRIX_EXPORT int LastSendUnconfirmed();
// cancel 1: a send under way ends at its next wait, and every later one at
// once, with -12, until it is called with 0; a send whose body has gone
// still waits for the modem's answer to it. Any thread; returns 1.
SENDRIX_EXPORT int CancelSends(int cancel);

typedef int (*SendrixSendKivMessageProc)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
typedef int (*SendrixSendPDUMessageProc)(const void*, int, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
typedef int (*SendrixModuleLoadSettingsProc)(LPCWSTR);
typedef int (*SendrixLastSendUnconfirmedProc)();
typedef int (*SendrixCancelSendsProc)(int);
