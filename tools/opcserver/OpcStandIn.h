// The stand-in OPC DA server: an in-process component registered in the
// class registry, serving a fixed item space with one item of every VARIANT
// type the runtime exchanges. Its control functions let tests and the
// sample change values and qualities, ask the clients to shut down, take
// the server down and bring it back, and look at what clients did.
#pragma once

#include "platform/platform.h"
#include "platform/com/OpcDa.h"

#include <string>
#include <vector>

namespace opcstandin {

DEFINE_GUID(CLSID_OpcStandIn, 0xD99511B5, 0xE344, 0x4843, 0x97, 0x68, 0x1D, 0xFE, 0x35, 0xD9, 0x5D, 0x6D);
inline constexpr char16_t kProgId[] = u"Solvane.OPCStandIn.1";
// A second server class over the same item space (for tests with two servers).
DEFINE_GUID(CLSID_OpcStandIn2, 0x3C0F6A52, 0x8E1B, 0x4D2A, 0xB4, 0x07, 0x6E, 0x91, 0x2A, 0xC5, 0x13, 0x7F);
inline constexpr char16_t kProgId2[] = u"Solvane.OPCStandIn.2";

// Registers the class (idempotent) and resets the item space and counters.
void Register();
void Reset();

// An item of the space, created when missing (a value of VT_EMPTY keeps
// the present value and changes only the quality). Clients with an active
// group that holds the item get a data change at once.
void SetItem(const std::u16string& itemId, const VARIANT& value, WORD quality = OPC_QUALITY_GOOD);
void SetQuality(const std::u16string& itemId, WORD quality);
// The value as the last writer left it; VT_EMPTY for an unknown item.
VARIANT GetItem(const std::u16string& itemId);
// Writes a client made to the item.
int WriteCount(const std::u16string& itemId);
std::vector<VARIANT> Writes(const std::u16string& itemId);

// Tells every connected client that the server shuts down, then refuses
// every call and every new connection until Restart.
void Shutdown(const std::u16string& reason);
void Restart();
bool IsDown();

// The last state a client gave a group of that server-side name; false
// when no such group lives.
bool GroupState(const std::u16string& groupName, DWORD* updateRate, BOOL* active);
int LiveGroups();
// Rates above this are revised down to it (0 = every rate accepted).
void SetMaxUpdateRate(DWORD rate);
int RefreshCount();
// Server objects created since the last Reset (one per client connection).
int CreatedServers();
// Every AddItems call takes this long (a slow server); 0 after Reset.
void SetAddItemsDelay(DWORD ms);

// Groups created from now on serve only the 1.0 interfaces: no data
// callback connection point and no IOPCAsyncIO2; IDataObject streams and
// IOPCAsyncIO instead; without dataObject not even IDataObject (a server
// that cannot notify at all). Off after Reset.
void SetDa10Mode(bool on, bool dataObject = true);
// IOPCAsyncIO::Write calls since the last Reset.
int Da10Writes();
// Live IDataObject advise connections over all groups.
int AdviseCount();
// Hands these bytes, unchecked, to every 1.0 client as a data stream
// (withTime) or a write-complete stream.
void SendRawStream(const std::vector<BYTE>& bytes, bool withTime);

}  // namespace opcstandin
