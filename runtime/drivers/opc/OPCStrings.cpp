// The OPC client's messages in the program's string table.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace opc {
namespace {

// Maps each message id to its UTF-16 text and hands the table to the string resources of the
// program. RegisterOPCStrings passes the whole array in a single call, guarded by a once flag, so
// it can be called from several places and threads. Code that logs or formats then refers to a
// message by id and supplies arguments for its placeholders. The number, order and type of the
// placeholders are therefore a contract with the callers: IDS_OPC_SERVER_LOST, for example, is
// given node, server and group in that order.
const StringResource kStrings[] = {
    {IDS_OPC_BAD_VARIABLE, u"The Variable '%s' cannot be found or is invalid. Item '%s'"},
    {IDS_OPC_CONNECTED, u"Connected to OPC DA Server %s.%s"},
    {IDS_OPC_CANNOT_CONNECT, u"Cannot connect to the OPC DA Server %s.%s"},
    {IDS_OPC_BAD_CLSID, u"Invalid CLSID read for the Node '%s', server '%s' from the file '%s'"},
    {IDS_OPC_SERVER_LOST, u"The OPC DA Server %s.%s (Group %s) is no longer available"},
    {IDS_OPC_THREAD_FAILED, u"Cannot start OPC Client Manager Thread"},
    {IDS_OPC_INITIALIZING, u"Initializing OPC Client..."},
    {IDS_OPC_STARTING, u"Starting OPC Client Manager"},
    {IDS_OPC_PROBE_FAILED, u"Cannot start OPC Client ProbeType"},
    {IDS_OPC_PROBE_TIMEOUT, u"The OPC Client ProbeType did not respond in a timely fashion"},
    {IDS_OPC_WAIT_SYNC, u"Waiting for OPC Client Data Synchronization..."},
    {IDS_OPC_STOPPING, u"Stopping OPC Client manager..."},
    {IDS_OPC_WAITING, u"Waiting for OPC Client manager..."},
    {IDS_OPC_SHUTDOWN, u"OPC Server '%s' has been shutted down with the reason '%s'"},
    {IDS_OPC_ADD_FAILED, u"Add Item Failed or Timeout : Node '%s', Server '%s', Item '%s'"},
    {IDS_OPC_CONNECT_ERROR, u"Error connecting to the server %s !"},
    {IDS_OPC_LOCATE_ERROR_NODE, u"Error locating '%s' on %s"},
    {IDS_OPC_LOCATE_ERROR, u"Error locating '%s'"},
    {IDS_OPC_NO_PROXY, u"You may not have registered the OPC Proxy dll !"},
    {IDS_OPC_NO_DATAOBJECT, u"IDataObject not supported by this server\nNo data notifications will take place"},
    {IDS_OPC_TRACE_RECEIVED, u"Server '%s', Item '%s', Variable '%s' : received value '%s', last Value '%s'"},
    {IDS_OPC_TRACE_WRITING, u"Server '%s', Item '%s', Variable '%s' : Writing value '%s', Synchronous '%d'"},
    {IDS_OPC_DUPLICATE, u"A Duplicate Item '%s' has been found for the Variable '%s'"},
    {IDS_OPC_START_TIMEOUT, u"Timeout on starting OPC Client Thread in synchronously way"},
    {IDS_OPC_NO_SUBSCRIPTION, u"Cannot find the variable '%s' for the OPC Group '%s'"},
    {IDS_OPC_INVALID_VALUE, u"Server '%s', Item '%s', Variable '%s' : invalid received value '%s'"},
    {IDS_OPC_GROUP_PROPERTIES, u"Error on OPC group properties : "},
    {IDS_OPC_GROUP_STATE, u"OPC Group '%s' State changed : active : %s"},
    {IDS_OPC_NO_VARIABLE, u"Cannot find variable '%s' Adding the OPC Item '%s'"},
    {IDS_OPC_ITEM_ERROR, u"Error Adding the OPC Item '%s' (Variable '%s')"},
    {IDS_OPC_RATE_REFUSED, u"Failed to reduce the refresh rate for the OPC Group '%s'. The group will be disabled"},
    {IDS_OPC_ITEM_TYPE, u"OPCItem"},
    {IDS_OPC_GROUP_TYPE, u"OPCGroup"},
    {IDS_OPC_SERVER_TYPE, u"OPCServerDA"},
    {IDS_OPC_CLIENT_TYPE, u"OPCClientEditor"},
    {IDS_OPC_CLIENT_NAME, u"OPC Client DA (COM)"},
    {IDS_OPC_GROUP_ONE, u"Group one"},
    {IDS_OPC_YES, u"Yes"},
    {IDS_OPC_NO, u"No"},
};

}  // namespace

// Has to run before the first lookup of one of these ids; the COPCThreadMng constructor calls it
// for that reason.
void RegisterOPCStrings() {
    // The flag is shared by all callers. A second thread arriving during the first registration
    // waits until it is complete, so no caller returns with the table half registered.
    static std::once_flag once;
    // The lambda needs no capture because kStrings has static storage, which also keeps the table
    // alive after this call.
    std::call_once(once, [] { RegisterStringResources(kStrings); });
}

}  // namespace opc
