// The variables a user may reach through the network server, and the list
// texts the variable-list requests send of them.
#pragma once

#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include <vector>

class CDBVariableDoc;

// The published variables the user may read, or write, by name: a mask of 0 or the everyone mask lets every user.
std::vector<CString> CollectUserVariables(CDBVariableDoc* database, const CNetUser& user);

// The list text for a client type, from the user's names. With an empty
// text: the names of the web-type clients and the native clients, each
// followed by a line feed, cut before a name that would reach the maximum
// length (0: no limit) and after at most that many names; other client types
// get an empty list. With the name of an array: its elements "Item[%u]"; of a
// structure: its members. 1 complete, 0 cut, -1 unknown or neither.
int FormatVariableList(CDBVariableDoc* database, const std::vector<CString>& names, CString& text, uint32_t maxLength,
                       int32_t clientType);
