// The network services' message texts.
#include "platform/platform.h"

#include "runtime/network/NetworkStrings.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ThreadInterface.h"

#include <mutex>

namespace {
// Holds the texts of the network services as pairs of an id and a format string, and hands them to
// the runtime's string table. RegisterNetworkStrings enters the whole array once per process;
// ShowNetProgress calls it first, then looks a text up by its id and shows it. Code that looks up
// one of these ids in another way relies on a registration before. The placeholders are a contract
// with the callers: they are filled by position, so a changed text must keep their number, order
// and kinds. IDS_NET_LOGON_LOCKED, for one, takes two strings and then an unsigned number of
// seconds.
const StringResource kNetworkStrings[] = {
    {IDS_NET_FACTORY_KEY,
     u"The station key is the factory value: set \"StationKey\" of section \"Network\" on every station of the plant"},
    {IDS_NET_CLIENT_TCP_INIT, u"Cannot initialize TCP transport (Exception %d, %s)"},
    {IDS_NET_CLIENT_HTTP_INIT, u"Cannot initialize HTTP transport (Exception %d, %s)"},
    {IDS_NET_CLIENT_UDP_INIT, u"Cannot initialize UDP transport (Exception %d, %s)"},
    {IDS_NET_CLIENT_LOCAL_INIT, u"Cannot initialize LOCAL transport (Exception %d, %s)"},
    {IDS_NET_CLIENT_TRANSFORMERS_INIT, u"Cannot initialize transport transformers (Exception %d, %s)"},
    {IDS_NET_CLIENT_TCP_ACTIVATE, u"Cannot activate the TCP transport"},
    {IDS_NET_CLIENT_HTTP_ACTIVATE, u"Cannot activate the http transport"},
    {IDS_NET_CLIENT_UDP_ACTIVATE, u"Cannot activate the UDP transport"},
    {IDS_NET_CLIENT_LOCAL_ACTIVATE, u"Cannot activate the LOCAL transport"},
    {IDS_NET_SERVER_DISABLED, u"Network Server is disabled !"},
    {IDS_NET_NO_TRANSPORT, u"No transport available to activate network services"},
    {IDS_NET_SERVER_TCP_INIT, u"Cannot initialize TCP transport (Exception %d, %s, %s)"},
    {IDS_NET_SERVER_UDP_INIT, u"Cannot initialize UDP transport (Exception %d, %s, %s)"},
    {IDS_NET_SERVER_HTTP_INIT, u"Cannot initialize HTTP transport (Exception %d, %s, %s)"},
    {IDS_NET_SERVER_LOCAL_INIT, u"Cannot initialize LOCAL transport (Exception %d, %s, %s)"},
    {IDS_NET_SERVER_TRANSFORMERS_INIT, u"Cannot initialize transport transformers (Exception %d, %s, %s)"},
    {IDS_NET_SERVICES_ERROR, u"An error occurred with the network services (Exception %d, %s, %s)"},
    {IDS_NET_STARTED, u"Network Services started (%s)"},
    {IDS_NET_STOPPED, u"Network Services stopped (%s)"},
    {IDS_NET_UNEXPECTED_END, u"Unexpected network Services termination (%s)"},
    {IDS_NET_BANNED_CLEANED, u"The list of banned sources has been cleaned"},
    {IDS_NET_SOURCE_LIMIT, u"The source '%s' cannot be accepted. Reached the '%u' maximum number of active sources"},
    {IDS_NET_SOURCE_ACCEPTED, u"The new source '%s' has been accepted"},
    {IDS_NET_MAX_ERRORS, u"The source '%s' has reached its maximum error number (User %s)"},
    {IDS_NET_AUTHENTICATING,
     u"An incoming connection from the source '%s' is authenticating (User %s, Client Type %s)"},
    {IDS_NET_AUTHENTICATED, u"The source '%s' has successfully authenticated the user '%s'"},
    {IDS_NET_SOURCE_BANNED, u"The source '%s' has been temporarily banned from this server"},
    {IDS_NET_SOURCE_REMOVED, u"The source '%s' has been removed from the active source list (User %s)"},
    {IDS_NET_SOURCE_INACTIVE, u"Source '%s' inactivity timeout (User %s)"},
    {IDS_NET_SOURCE_BLOCKED, u"The incoming source '%s' has been blocked !"},
    {IDS_NET_UNKNOWN_USER, u"<Unknown>"},
    {IDS_NET_SERVER_ERROR, u"An error occurred with the server (%d, %s)"},
    {IDS_NET_CLIENT_RAS_MISSING, u"Cannot find the RAS Station '%s' for the Server '%s'"},
    {IDS_NET_CLIENT_AUTH_FAILED, u"Failed to authenticate on the network server '%s'"},
    {IDS_NET_CLIENT_RESOURCE, u"Resource '%s' cannot be found on the network server '%s' or access is denied"},
    {IDS_NET_CLIENT_SUBSCRIBED,
     u"Client has successfully subscribed to the Server '%s', Variable '%s', Remote Variable '%s'"},
    {IDS_NET_CLIENT_AUTHENTICATED, u"Client has successfully authenticated to the server '%s'"},
    {IDS_NET_CLIENT_THREAD_FAILED, u"Cannot start Network Client Manager Thread"},
    {IDS_NET_CLIENT_EMPTY_RULES, u"A duplicate Client Rules Name '%s' has been found in the file '%s'"},
    {IDS_NET_CLIENT_INVALID_PARAMETER, u"Invalid Parameter"},
    {IDS_NET_PROGRESS_CLIENT_PREPARING, u"Preparing RAS Connections and Clients Rules..."},
    {IDS_NET_PROGRESS_CLIENT_LOADING, u"Loading Network Client Manager..."},
    {IDS_NET_PROGRESS_RAS_STARTING, u"Starting RAS Connection Manager"},
    {IDS_NET_PROGRESS_CLIENT_STARTING, u"Starting Network Client Manager"},
    {IDS_NET_PROGRESS_CLIENT_STOPPING, u"Stopping Network Client Manager..."},
    {IDS_NET_PROGRESS_CLIENT_WAITING, u"Waiting for Network Client Manager..."},
    {IDS_NET_PROGRESS_SERVER_INIT, u"Initializing Network Server..."},
    {IDS_NET_PROGRESS_TCP_INIT, u"Initializing TCP Transport..."},
    {IDS_NET_PROGRESS_UDP_INIT, u"Initializing UDP Transport..."},
    {IDS_NET_PROGRESS_HTTP_INIT, u"Initializing HTTP Transport..."},
    {IDS_NET_PROGRESS_LOCAL_INIT, u"Initializing Local Transport..."},
    {IDS_NET_PROGRESS_TRANSFORMERS_INIT, u"Initializing Transformers..."},
    {IDS_NET_PROGRESS_POOLS_INIT, u"Initializing Network Server Thread Pools..."},
    {IDS_NET_PROGRESS_ACTIVATING, u"Starting and Activating Network Server..."},
    {IDS_NET_PROGRESS_TCP_DELIVERING, u"TCP Transport is still delivering messages... please wait"},
    {IDS_NET_PROGRESS_LOCAL_DELIVERING, u"Local Transport is still deliviring messages... please wait"},
    {IDS_NET_PROGRESS_HTTP_DELIVERING, u"HTTP Transport is still deliviring messages... please wait"},
    {IDS_NET_PROGRESS_UDP_DELIVERING, u"UDP Transport is still delivering messages... please wait"},
    {IDS_NET_PROGRESS_CLEANING, u"Cleaning Network Server Resources..."},
    {IDS_NET_SOURCE_LOGGED_OFF, u"The source '%s' logged off (User %s)"},
    {IDS_NET_WEB_LOGIN, u"Web Client server has logged in User '%s'"},
    {IDS_NET_WEB_LOGOUT, u"Web Client server has logged out User '%s'"},
    {IDS_NET_TRACE_SOURCE_TYPE, u"(Source Type : %s)"},
    {IDS_NET_LOCALIZED_DLL_MISSING, u"Cannot find the localized resource dll '%s' for the client '%s'"},
    {IDS_NET_CLIENT_TYPE_MOBILE1, u"Mobile 1.0"},
    {IDS_NET_CLIENT_TYPE_MOBILE2, u"Mobile 2.0"},
    {IDS_NET_CLIENT_TYPE_JAVA, u"Java Network"},
    {IDS_NET_CLIENT_TYPE_NATIVE_CE, u"Native WinCE"},
    {IDS_NET_CLIENT_TYPE_NATIVE_WIN32, u"Native Win32"},
    {IDS_NET_CLIENT_TYPE_UNKNOWN, u"Unknown"},
    {IDS_NET_JOB_DB_OPEN_FAILED, u"Failed to open the Database source"},
    {IDS_NET_JOB_DB_ERROR, u"The Database Server has generated the following error : %s"},
    {IDS_NET_JOB_NO_MESSAGES, u"No Messages"},
    {IDS_NET_JOB_NO_DATALOGGER, u"Data Logger/Recipe doesn't exist on server"},
    {IDS_NET_JOB_NO_ALARM, u"Alarm cannot be found on the server"},
    {IDS_NET_JOB_GENERIC_ERROR, u"Generic Server Error"},
    {IDS_NET_LOGON_LOCKED, u"Log-ons of the user '%s' from '%s' are refused for %u s after repeated failures"},
    {IDS_NET_PORT_IN_USE,
     u"The %s port %u is in use: the network services send, and listen once the port is free (%s)"},
    {IDS_NET_LISTENING, u"The %s transport listens on port %u now (%s)"},
    {IDS_NET_CLEAR_LOGONS, u"Station log-ons over %s travel in clear: its Encrypt setting is off (%s)"},
    {IDS_NET_LOGON_TABLE_FULL,
     u"Log-ons from hosts without a record of refused log-ons are refused unchecked: the table of refused "
     u"log-ons holds %u records"},
    {IDS_NET_CONNECTIONS_REFUSED,
     u"Connections of '%s' closed in the last %u s: %u over its share per host, %u over ClientThreadLimit, "
     u"%u the oldest not logged on, %u not logged on in time, %u standing still, %u sending what is no frame, %u "
     u"naming no address"},
    {IDS_NET_CONNECTIONS_REFUSED_OTHERS, u"Connections of further hosts closed in the last %u s: %u"},
    {IDS_NET_SOURCES_UNTOLD,
     u"Sources of '%s' in the last %u s not told one by one: %u accepted, %u refused at the limit of active sources"},
    {IDS_NET_SOURCES_UNTOLD_OTHERS, u"Sources of further hosts in the last %u s not told one by one: %u"},
    {IDS_NET_NOTICE_PORT_SILENT,
     u"The source '%s' does not take its notices at '%s': they are dropped and tried again in a minute"},
    {IDS_NET_ADDRESS_UNUSABLE,
     u"The network server address '%s' cannot be used by this station: it takes host names and IPv4 addresses"},
    {IDS_NET_RECIPE_SAVED, u"User '%s' of the station '%s' has saved the recipe '%s' : table name '%s'"},
    {IDS_NET_RECIPE_DELETED, u"User '%s' of the station '%s' has deleted the recipe '%s' : table name '%s'"},
    {IDS_NET_USER_WITHDRAWN,
     u"The user '%s' of the source '%s' is no longer admitted (disabled, removed or its password changed)"},
};
}  // namespace

// Can be called from several threads and as often as wanted, so a user of these texts need not
// know whether another has registered them. A thread that arrives while the first registration is
// running waits for it, so the table has been handed over by the time the call returns. A new
// entry in kNetworkStrings needs no change here, as the array is passed whole.
void RegisterNetworkStrings() {
    // Static, so that one flag serves all calls; a flag made anew in each call would register the
    // table every time.
    static std::once_flag once;
    // If the registration throws, call_once leaves the flag unset and passes the exception on, so
    // the next call tries again. The lambda captures nothing because the array has static storage.
    // Its texts are literals that last as long as the program, so pointers to them stay valid.
    std::call_once(once, [] { RegisterStringResources(kNetworkStrings); });
}

// Shows one step of a longer operation. The bar moves once per call whatever the id, so the range
// the caller gives it has to fit the number of calls: four calls move it four steps. The text is
// shown as it is stored, with nothing to fill placeholders. That suits the IDS_NET_PROGRESS texts,
// which have none; IDS_NET_STARTED would show its %s.
void ShowNetProgress(IStatusTextWindow* statusWnd, IProgressBar* progressBar, UINT id) {
    // Both are needed: with only one of them given, neither the text nor the bar changes. A caller
    // without a display can pass null and skip the lookup as well.
    if (!statusWnd || !progressBar) return;
    // Has to come before the lookup, since a progress text may be the first network text the
    // process asks for. Later calls cost little more than a look at the flag.
    RegisterNetworkStrings();
    // The texts speak of work that is beginning or under way, so the call belongs before the step
    // it names, not after it.
    statusWnd->SetStatusText(LoadStringResource(id));
    progressBar->StepIt();
}
