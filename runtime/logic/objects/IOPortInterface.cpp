// The script serial-port object.
#include "platform/platform.h"

#include "runtime/logic/objects/IOPortInterface.h"

#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Comm.h"
#include "platform/win32/Unicode.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/logic/objects/EventStrings.h"

#include <algorithm>
#include <cstring>
#include <string>

// Gives scripts serial ports that they address by a numeric port ID. IOPortOpen checks the name,
// opens and configures the port and enters its handle in the tables; IOClosePort and the
// destructor give the handle back. IOInput and IOOutput need a port opened through this object,
// and they record failures per port for IOGetLastError instead of raising them. Break state and
// input length are also kept per ID and change what the next output or input does. The dispatch
// map at the end ties the script names to the methods.
IMPLEMENT_DYNAMIC(CIOPortInterface, CCmdTarget)

namespace {

// Equals INVALID_HANDLE_VALUE cut to a LONG, so no opened port can have it as its ID.
constexpr LONG kNoPort = -1;
constexpr WORD kArrayError = 1002;

// Being noreturn, it lets callers test and throw in one line and use the checked pointer right
// after.
[[noreturn]] void ThrowArrayError(const char16_t* text) { AfxThrowOleDispatchException(kArrayError, text); }
[[noreturn]] void ThrowTypeMismatch() { ThrowArrayError(u"Type Mismatch in Parameter. Pass a one-dimensional array"); }

// Serial text is one byte per character: what is sent is what the text holds.
std::string TextBytes(const BSTR text) { return plat::ToLatin1(text ? std::u16string_view(text) : u""); }

// Sends the low byte first, whatever the byte order of the processor: 0x1234 with 2 bytes appends
// 34 12.
void AppendLittleEndian(std::string& out, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

CIOPortInterface::CIOPortInterface() {
    RegisterEventStrings();
    EnableAutomation();
}

CIOPortInterface::~CIOPortInterface() {
    for (LONG id : m_openPorts) CloseHandle(Handle(id));
}

bool CIOPortInterface::IsSerialPortName(const CString& device) {
    const std::u16string& s = device.Str();
    // Five characters is the shortest valid name, as in "COM1:"; "COM:" has four and is refused
    // for want of a digit.
    if (s.size() < 5 || plat::CompareNoCase(std::u16string_view(s).substr(0, 3), u"COM") != 0 || s.back() != u':')
        return false;
    // Looks only at what stands between "COM" and the final colon, so "com12:" passes and "COM1x:"
    // does not.
    return std::all_of(s.begin() + 3, s.end() - 1, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The ID holds only the low 32 bits of a handle, so the full handle is looked up in the table.
HANDLE CIOPortInterface::Handle(LONG portId) const {
    auto it = m_handles.find(portId);
    return it == m_handles.end() ? reinterpret_cast<HANDLE>(static_cast<intptr_t>(portId)) : it->second;
}

bool CIOPortInterface::IsOpen(LONG portId) const {
    return std::find(m_openPorts.begin(), m_openPorts.end(), portId) != m_openPorts.end();
}

LONG CIOPortInterface::IOPortOpen(LPCTSTR settings) {
    const CString text = settings ? settings : u"";
    // "COM1:9600" is split into the device "COM1:" and the settings after the colon. Text without
    // a colon is taken whole and then fails the name check, as does the empty text made from a
    // null pointer.
    const int colon = text.Find(u':');
    const CString device = colon >= 0 ? text.Left(colon + 1) : text;
    // A script names a serial port, never a file or another device.
    if (!IsSerialPortName(device)) return OPEN_FAILED;
    // Share mode 0 makes the port exclusive: a second open fails while this handle lives. Without
    // FILE_FLAG_OVERLAPPED, reads and writes block the calling script.
    HANDLE h = CreateFileW(device.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return OPEN_FAILED;
    const LONG id = static_cast<LONG>(reinterpret_cast<intptr_t>(h));
    // The ID and the failure codes share one return value. A handle whose low 32 bits read as -1
    // to -4, or match an ID already open, could not be told apart by the script, so it is closed
    // again.
    if (id == kNoPort || id == OPEN_FAILED || id == SETTINGS_INVALID || id == STATE_REFUSED || IsOpen(id)) {
        CloseHandle(h);
        return OPEN_FAILED;
    }
    SetupComm(h, 1024, 1024);
    // Drops what the driver still holds from before, so that the first IOInput does not return
    // stale bytes.
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // The third value limits a whole read to 1000 ms, whatever its length. The two zeros at the
    // end mean that writes have no time limit.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 1000, 0, 0};
    SetCommTimeouts(h, &timeouts);
    // "COMn:" alone keeps the port's present settings.
    if (colon >= 0 && colon + 1 < text.GetLength()) {
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        // Starts from the port's present state, because SetCommState sets the whole structure and
        // the fields not assigned below must keep their values.
        GetCommState(h, &dcb);
        SerialPortSettings parsed;
        // The full text with the device name goes to the parser. From here on each failure has to
        // close the handle itself, since the tables do not know it yet.
        if (!ParseSerialPortSettings(text, parsed)) {
            CloseHandle(h);
            return SETTINGS_INVALID;
        }
        dcb.BaudRate = parsed.baudRate;
        dcb.ByteSize = parsed.dataBits;
        dcb.Parity = parsed.parity;
        dcb.StopBits = parsed.stopBits;
        dcb.fBinary = 1;
        dcb.fParity = 1;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        // After a line error the driver refuses further reads and writes until ClearCommError is
        // called. IOInput and WriteAll therefore call it before each transfer.
        dcb.fAbortOnError = 1;
        if (!SetCommState(h, &dcb)) {
            CloseHandle(h);
            return STATE_REFUSED;
        }
    }
    // Entered only once everything has succeeded; from now on IOClosePort or the destructor closes
    // the handle.
    m_openPorts.push_back(id);
    m_handles[id] = h;
    return id;
}

LONG CIOPortInterface::IOClosePort(LONG portId) {
    auto it = std::find(m_openPorts.begin(), m_openPorts.end(), portId);
    if (it == m_openPorts.end()) return -1;
    // The handle must be fetched before the entries are erased, as Handle finds it through
    // m_handles. Closing the same ID twice returns -1 the second time.
    HANDLE h = Handle(portId);
    m_openPorts.erase(it);
    m_handles.erase(portId);
    CloseHandle(h);
    return 0;
}

// Returns an empty VARIANT both when there is nothing to read and when reading failed;
// IOGetLastError tells the two apart when a line or read error was recorded.
VARIANT CIOPortInterface::IOInput(LONG portId, BOOL binary) {
    VARIANT result;
    VariantInit(&result);
    if (portId == kNoPort || !IsOpen(portId)) return result;
    HANDLE h = Handle(portId);
    DWORD wanted = 0;
    // 0 means that no fixed length is set and that whatever has arrived is returned.
    if (auto it = m_inputLength.find(portId); it != m_inputLength.end()) wanted = std::min<DWORD>(it->second, 255);
    DWORD errors = 0;
    COMSTAT stat{};
    // Fetches the queue length and the line errors in one call and also resets the errors, so they
    // must be stored here or they are lost.
    if (!ClearCommError(h, &errors, &stat)) return result;
    if (errors) {
        m_lastError[portId] = errors;
        return result;
    }
    // With a length of 10, 6 waiting bytes give an empty result and stay queued; with 14 waiting,
    // 10 are read and 4 remain.
    if (stat.cbInQue == 0 || (wanted && stat.cbInQue < wanted)) return result;
    // At most 255 bytes per call, which fits the buffer: of 300 waiting bytes the first call takes
    // 255 and the next one 45.
    const DWORD count = wanted ? wanted : std::min<DWORD>(stat.cbInQue, 255);
    BYTE buffer[256] = {};
    DWORD read = 0;
    if (!ReadFile(h, buffer, count, &read, nullptr)) {
        m_lastError[portId] = GetLastError();
        return result;
    }
    m_lastError[portId] = 0;
    if (read == 0) return result;
    if (!binary) {
        // Text ends at the first zero byte: 41 00 42 gives "A", while a binary read returns all
        // three bytes.
        const size_t length = std::find(buffer, buffer + read, BYTE(0)) - buffer;
        const std::u16string text = plat::FromLatin1(std::string_view(reinterpret_cast<const char*>(buffer), length));
        result.vt = VT_BSTR;
        result.bstrVal = SysAllocString(text.c_str());
        return result;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, read);
    void* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &data))) {
        if (array) SafeArrayDestroy(array);
        return result;
    }
    std::memcpy(data, buffer, read);
    SafeArrayUnaccessData(array);
    result.vt = VT_ARRAY | VT_UI1;
    result.parray = array;
    return result;
}

void CIOPortInterface::WriteAll(LONG portId, const BYTE* bytes, size_t count) {
    HANDLE h = Handle(portId);
    size_t done = 0;
    // WriteFile may accept only part of the data, so the loop goes on from what is done. An empty
    // block skips the loop and still resets the last error to 0.
    while (done < count) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (ClearCommError(h, &errors, &stat) && errors) {
            m_lastError[portId] = errors;
            return;
        }
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, DWORD(count - done), &written, nullptr)) {
            m_lastError[portId] = GetLastError();
            return;
        }
        done += written;
    }
    m_lastError[portId] = 0;
}

// The result 0 does not report the transfer itself: a write error appears only in IOGetLastError.
// Unusable data raises an exception instead of returning a code.
LONG CIOPortInterface::IOOutput(LONG portId, const VARIANT& data) {
    if (portId == kNoPort) return 0;
    if (!IsOpen(portId)) return OUTPUT_NOT_OPEN;
    // Stays in force until SetIOBreak switches the break off.
    if (m_breakOn[portId]) return OUTPUT_BREAK_ON;

    // Look through a VARIANT passed by reference.
    const VARIANT* value = &data;
    if (value->vt == (VT_VARIANT | VT_BYREF)) {
        if (!value->pvarVal) ThrowTypeMismatch();
        value = value->pvarVal;
    }
    const VARTYPE vt = value->vt;
    // Only the by-reference bit is masked out, so an array of texts does not match here and goes
    // on to the array part.
    if ((vt & ~VT_BYREF) == VT_BSTR) {
        const BSTR text = (vt & VT_BYREF) ? (value->pbstrVal ? *value->pbstrVal : nullptr) : value->bstrVal;
        const std::string bytes = TextBytes(text);
        WriteAll(portId, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
        return 0;
    }
    if (!(vt & VT_ARRAY)) ThrowTypeMismatch();
    SAFEARRAY* array = (vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
    if (!array || SafeArrayGetDim(array) != 1) ThrowTypeMismatch();
    LONG lower = 0, upper = -1;
    void* raw = nullptr;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        FAILED(SafeArrayAccessData(array, &raw)))
        ThrowArrayError(u"Failed getting array");
    // Bounds 1 to 4 give 4 elements; an empty array has its upper bound below the lower one and
    // gives 0.
    const size_t count = upper >= lower ? size_t(upper - lower + 1) : 0;
    const VARTYPE element = VARTYPE(vt & VT_TYPEMASK);
    std::string bytes;
    bool unsupported = false;
    // Elements that hold texts or values are written by what they hold; only
    // plain numbers are written as their memory (a VARIANT's or a text's
    // memory holds addresses, which a device must never be sent).
    if (element == VT_VARIANT) {
        const auto* items = static_cast<const VARIANT*>(raw);
        for (size_t i = 0; i < count && !unsupported; ++i) {
            const VARIANT& item = items[i];
            // The member's own type decides its width: a VT_I2 of 1 followed by the text "A"
            // becomes 01 00 41.
            switch (item.vt) {
            case VT_I2:
            case VT_UI2: AppendLittleEndian(bytes, USHORT(item.iVal), 2); break;
            case VT_I4:
            case VT_UI4: AppendLittleEndian(bytes, ULONG(item.lVal), 4); break;
            case VT_I1:
            case VT_UI1: AppendLittleEndian(bytes, BYTE(item.bVal), 1); break;
            case VT_BSTR: bytes += TextBytes(item.bstrVal); break;
            default: unsupported = true; break;
            }
        }
    } else if (element == VT_BSTR) {
        const auto* items = static_cast<const BSTR*>(raw);
        for (size_t i = 0; i < count; ++i) bytes += TextBytes(items[i]);
    } else {
        // Three 16-bit elements give 6 bytes, in the order in which they lie in memory.
        bytes.assign(static_cast<const char*>(raw), SafeArrayGetElemsize(array) * count);
    }
    // Members collected before an unsupported one are still sent. The exception waits until the
    // array is released, because throwing earlier would leave the script's array locked.
    WriteAll(portId, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    const bool released = SUCCEEDED(SafeArrayUnaccessData(array));
    if (unsupported) ThrowArrayError(u"unsupported array member type");
    return released ? 0 : OUTPUT_ARRAY_NOT_RELEASED;
}

// -1 means that the port is not open, 0 that no error is recorded; other values are line error
// flags or a Windows error code.
LONG CIOPortInterface::IOGetLastError(LONG portId) {
    if (!IsOpen(portId)) return -1;
    auto it = m_lastError.find(portId);
    return it == m_lastError.end() ? 0 : LONG(it->second);
}

void CIOPortInterface::Escape(LONG portId, DWORD function) {
    if (portId != kNoPort) EscapeCommFunction(Handle(portId), function);
}

BOOL CIOPortInterface::GetIORTSEnable(LONG) {
    GetNotSupported();
    return FALSE;
}
void CIOPortInterface::SetIORTSEnable(LONG portId, BOOL on) { Escape(portId, on ? SETRTS : CLRRTS); }
BOOL CIOPortInterface::GetIODTREnable(LONG) {
    GetNotSupported();
    return FALSE;
}
void CIOPortInterface::SetIODTREnable(LONG portId, BOOL on) { Escape(portId, on ? SETDTR : CLRDTR); }
BOOL CIOPortInterface::GetIOBreak(LONG) {
    GetNotSupported();
    return FALSE;
}
void CIOPortInterface::SetIOBreak(LONG portId, BOOL on) {
    Escape(portId, on ? SETBREAK : CLRBREAK);
    // Remembered because IOOutput checks this flag and does not ask the driver.
    if (portId != kNoPort) m_breakOn[portId] = on != 0;
}

SHORT CIOPortInterface::GetIOInBufferCount(LONG portId) {
    if (portId == kNoPort) return -1;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(Handle(portId), &errors, &stat);
    // The query has just reset the driver's error flags, so they are kept for IOGetLastError. The
    // caller sees -2 in place of a count.
    m_lastError[portId] = errors;
    return errors ? SHORT(-2) : SHORT(stat.cbInQue);
}
// The assigned number is ignored: any assignment empties the receive queue.
void CIOPortInterface::SetIOInBufferCount(LONG portId, SHORT) {
    if (portId != kNoPort) PurgeComm(Handle(portId), PURGE_RXCLEAR);
}
SHORT CIOPortInterface::GetIOOutBufferCount(LONG portId) {
    if (portId == kNoPort) return -1;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(Handle(portId), &errors, &stat);
    m_lastError[portId] = errors;
    return errors ? SHORT(-2) : SHORT(stat.cbOutQue);
}
// Empties the transmit queue whatever number is assigned; without PURGE_TXABORT a write in
// progress is not aborted.
void CIOPortInterface::SetIOOutBufferCount(LONG portId, SHORT) {
    if (portId != kNoPort) PurgeComm(Handle(portId), PURGE_TXCLEAR);
}

BOOL CIOPortInterface::ModemLine(LONG portId, DWORD mask) {
    if (portId == kNoPort) return FALSE;
    DWORD status = 0;
    if (!GetCommModemStatus(Handle(portId), &status)) return FALSE;
    // -1 is the automation value for true. FALSE can also mean that the status could not be read.
    return (status & mask) ? -1 : 0;
}
BOOL CIOPortInterface::GetIOCDHolding(LONG portId) { return ModemLine(portId, MS_RLSD_ON); }
BOOL CIOPortInterface::GetIOCTSHolding(LONG portId) { return ModemLine(portId, MS_CTS_ON); }
BOOL CIOPortInterface::GetIODSRHolding(LONG portId) { return ModemLine(portId, MS_DSR_ON); }
// These three lines are driven by the connected device, so a script can read them but not set
// them.
void CIOPortInterface::SetIOCDHolding(LONG, BOOL) { SetNotSupported(); }
void CIOPortInterface::SetIOCTSHolding(LONG, BOOL) { SetNotSupported(); }
void CIOPortInterface::SetIODSRHolding(LONG, BOOL) { SetNotSupported(); }

SHORT CIOPortInterface::GetIOInputLen(LONG portId) {
    auto it = m_inputLength.find(portId);
    return it == m_inputLength.end() ? 0 : SHORT(it->second);
}
void CIOPortInterface::SetIOInputLen(LONG portId, SHORT length) {
    // The cast catches negative values with the same test: -1 becomes 65535 and is refused. 0 to
    // 255 pass, and 0 brings back reading whatever has arrived.
    if (USHORT(length) > 255) ThrowInvalidLogicParameter();
    if (IsOpen(portId)) m_inputLength[portId] = DWORD(length);
}

// The numbers are the dispatch IDs by which callers reach the members, so existing ones must keep
// their meaning.
BEGIN_DISPATCH_MAP(CIOPortInterface, CCmdTarget)
DISP_FUNCTION_ID(CIOPortInterface, "IOPortOpen", 1, IOPortOpen, VT_I4, VTS_BSTR)
DISP_FUNCTION_ID(CIOPortInterface, "IOClosePort", 2, IOClosePort, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CIOPortInterface, "IOInput", 3, IOInput, VT_VARIANT, VTS_I4 VTS_BOOL)
DISP_FUNCTION_ID(CIOPortInterface, "IOOutput", 4, IOOutput, VT_I4, VTS_I4 VTS_VARIANT)
DISP_FUNCTION_ID(CIOPortInterface, "IOGetLastError", 5, IOGetLastError, VT_I4, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IORTSEnable", 6, GetIORTSEnable, SetIORTSEnable, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IODTREnable", 7, GetIODTREnable, SetIODTREnable, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOBreak", 8, GetIOBreak, SetIOBreak, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOInBufferCount", 9, GetIOInBufferCount, SetIOInBufferCount, VT_I2, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOCDHolding", 10, GetIOCDHolding, SetIOCDHolding, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOCTSHolding", 11, GetIOCTSHolding, SetIOCTSHolding, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IODSRHolding", 12, GetIODSRHolding, SetIODSRHolding, VT_BOOL, VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOOutBufferCount", 13, GetIOOutBufferCount, SetIOOutBufferCount, VT_I2,
                       VTS_I4)
DISP_PROPERTY_PARAM_ID(CIOPortInterface, "IOInputLen", 14, GetIOInputLen, SetIOInputLen, VT_I2, VTS_I4)
END_DISPATCH_MAP()
