// The messages of the OPC client.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

namespace opc {

// Gives the OPC client's messages their numeric ids and offers a small helper that formats one
// text argument. The ids are plain UINT values, so they pass without a cast to functions that take
// a resource number. The values have gaps and are not in ascending order (990 and 991 follow 999),
// so code must not count on ranges or on position.
enum : UINT {
    IDS_OPC_OLE_FAILED = 100,
    IDS_OPC_BAD_VARIABLE = 145,
    IDS_OPC_CONNECTED = 148,
    IDS_OPC_CANNOT_CONNECT = 149,
    IDS_OPC_BAD_CLSID = 150,
    IDS_OPC_SERVER_LOST = 151,
    IDS_OPC_THREAD_FAILED = 153,
    IDS_OPC_INITIALIZING = 154,
    IDS_OPC_STARTING = 155,
    IDS_OPC_PROBE_FAILED = 157,
    IDS_OPC_PROBE_TIMEOUT = 158,
    IDS_OPC_WAIT_SYNC = 177,
    IDS_OPC_STOPPING = 526,
    IDS_OPC_WAITING = 540,
    IDS_OPC_SHUTDOWN = 859,
    IDS_OPC_ADD_FAILED = 924,
    IDS_OPC_CONNECT_ERROR = 987,
    IDS_OPC_LOCATE_ERROR_NODE = 998,
    IDS_OPC_LOCATE_ERROR = 999,
    IDS_OPC_NO_PROXY = 990,
    IDS_OPC_NO_DATAOBJECT = 991,
    IDS_OPC_TRACE_RECEIVED = 1248,
    IDS_OPC_TRACE_WRITING = 1249,
    IDS_OPC_DUPLICATE = 1348,
    IDS_OPC_START_TIMEOUT = 1478,
    IDS_OPC_NO_SUBSCRIPTION = 1502,
    IDS_OPC_INVALID_VALUE = 1516,
    IDS_OPC_GROUP_PROPERTIES = 1784,
    IDS_OPC_GROUP_STATE = 1785,
    IDS_OPC_NO_VARIABLE = 1820,
    IDS_OPC_ITEM_ERROR = 1821,
    IDS_OPC_RATE_REFUSED = 2015,
    IDS_OPC_ITEM_TYPE = 10101,
    IDS_OPC_GROUP_TYPE = 10102,
    IDS_OPC_SERVER_TYPE = 10103,
    IDS_OPC_CLIENT_TYPE = 10106,
    IDS_OPC_CLIENT_NAME = 10112,
    IDS_OPC_GROUP_ONE = 63803,
    IDS_OPC_YES = 65031,
    IDS_OPC_NO = 65032,
};

void RegisterOPCStrings();

// A fixed format (never a project text) with one text argument.
inline CString FormatText(const char16_t* format, const CString& argument) {
    // The format needs exactly one %s, since a single character pointer is passed; a second
    // placeholder would read an argument that does not exist.
    CString text;
    text.Format(format, argument.GetString());
    return text;
}

}  // namespace opc
