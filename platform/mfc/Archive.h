// CArchive: the framework's binary serialization stream, byte-compatible
// with the files the desktop editor writes. Little-endian; strings with the
// framework's length prefixes and Unicode marker; objects with class tags,
// schemas and back references by index.
//
// Read errors: a stream that ends early throws CArchiveException(endOfFile);
// bad tags throw badIndex/badClass/badSchema. Reading never runs past the
// data actually present, and a damaged length prefix cannot make the reader
// allocate more than the stream really holds.
#pragma once

#include "platform/mfc/File.h"

#include <unordered_map>
#include <vector>

#define VERSIONABLE_SCHEMA (0x80000000u)

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    CArchive(CFile* pFile, UINT nMode, int nBufSize = 20480, void* lpBuf = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    BOOL IsBufferEmpty() const { return m_cur == m_max; }
    CFile* GetFile() const { return m_pFile; }

    // Raw bytes. Read returns what was there (fewer at the end, no throw).
    UINT Read(void* lpBuf, UINT nMax);
    void Write(const void* lpBuf, UINT nMax);

    // Text lines in UTF-16 units. WriteString writes no terminator;
    // ReadString reads through '\n' and drops "\r\n"/"\n"; FALSE at the end.
    void WriteString(LPCTSTR lpsz);
    BOOL ReadString(CString& rString);
    LPTSTR ReadString(LPTSTR lpsz, UINT nMax);

    // Element counts: WORD, or 0xFFFF + DWORD, or 0xFFFF + 0xFFFFFFFF + QWORD.
    void WriteCount(DWORD_PTR dwCount);
    DWORD_PTR ReadCount();

    // Objects and classes.
    void WriteObject(const CObject* pOb);
    CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
    void WriteClass(const CRuntimeClass* pClassRef);
    CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr, UINT* pSchema = nullptr,
                             DWORD* pObTag = nullptr);
    void SerializeClass(const CRuntimeClass* pClassRef);
    void MapObject(const CObject* pOb);
    // Schema of the object being loaded, once; -1 afterwards.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }
    void SetStoreParams(UINT nHashSize = 2053, UINT nBlockSize = 128);
    void SetLoadParams(UINT nGrowBy = 1024);

    void Flush();
    void Close();
    // Drops the archive without writing the buffer; never throws.
    void Abort();

    // Bytes left to read (buffered + rest of the file), or ULLONG_MAX when
    // the file cannot tell. For readers that size containers from a count.
    ULONGLONG GetRemainingBytes() const;

    // The framework's sizes: bool and char 1 byte, char16_t 2, int/LONG 4.
    CArchive& operator<<(bool b) { return WriteRaw(static_cast<BYTE>(b ? 1 : 0)); }
    CArchive& operator<<(char ch) { return WriteRaw(ch); }
    CArchive& operator<<(signed char ch) { return WriteRaw(ch); }
    CArchive& operator<<(BYTE by) { return WriteRaw(by); }
    CArchive& operator<<(short w) { return WriteRaw(w); }
    CArchive& operator<<(WORD w) { return WriteRaw(w); }
    CArchive& operator<<(char16_t ch) { return WriteRaw(static_cast<WORD>(ch)); }
    CArchive& operator<<(int32_t l) { return WriteRaw(l); }
    CArchive& operator<<(uint32_t dw) { return WriteRaw(dw); }
    CArchive& operator<<(int64_t ll) { return WriteRaw(ll); }
    CArchive& operator<<(uint64_t ull) { return WriteRaw(ull); }
    CArchive& operator<<(float f) { return WriteRaw(f); }
    CArchive& operator<<(double d) { return WriteRaw(d); }
    CArchive& operator<<(const CString& str);
    CArchive& operator<<(const char16_t* psz) { return *this << CString(psz); }

    CArchive& operator>>(bool& b);
    CArchive& operator>>(char& ch) { return ReadRaw(ch); }
    CArchive& operator>>(signed char& ch) { return ReadRaw(ch); }
    CArchive& operator>>(BYTE& by) { return ReadRaw(by); }
    CArchive& operator>>(short& w) { return ReadRaw(w); }
    CArchive& operator>>(WORD& w) { return ReadRaw(w); }
    CArchive& operator>>(char16_t& ch);
    CArchive& operator>>(int32_t& l) { return ReadRaw(l); }
    CArchive& operator>>(uint32_t& dw) { return ReadRaw(dw); }
    CArchive& operator>>(int64_t& ll) { return ReadRaw(ll); }
    CArchive& operator>>(uint64_t& ull) { return ReadRaw(ull); }
    CArchive& operator>>(float& f) { return ReadRaw(f); }
    CArchive& operator>>(double& d) { return ReadRaw(d); }
    CArchive& operator>>(CString& str);

    CString m_strFileName;

private:
    template <class T>
    CArchive& WriteRaw(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_wmax - m_cur < static_cast<std::ptrdiff_t>(sizeof(T)))
            Write(&value, sizeof(T));
        else {
            std::memcpy(m_cur, &value, sizeof(T));
            m_cur += sizeof(T);
        }
        return *this;
    }
    template <class T>
    CArchive& ReadRaw(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_max - m_cur < static_cast<std::ptrdiff_t>(sizeof(T))) FillBuffer(sizeof(T));
        std::memcpy(&value, m_cur, sizeof(T));
        m_cur += sizeof(T);
        return *this;
    }

    void CheckStoring() const;
    void CheckLoading() const;
    // Makes at least nBytes readable in the buffer or throws endOfFile.
    void FillBuffer(UINT nBytes);
    void FlushBuffer();
    [[noreturn]] void Throw(int cause) const;

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_ownBuf;
    BYTE* m_start;
    BYTE* m_cur;
    // Load: m_max ends the valid data, m_wmax = m_start. Store: m_wmax ends
    // the buffer, m_max = m_start. So the inline fast paths of the wrong
    // direction always fall through to the checked slow path.
    BYTE* m_max;
    BYTE* m_wmax;
    UINT m_nBufSize;
    UINT m_nObjectSchema = static_cast<UINT>(-1);

    // Store: object or class -> index. Load: index -> object or class, and
    // the schema read with each class.
    std::unordered_map<const void*, DWORD> m_storeMap;
    std::vector<const void*> m_loadArray;
    std::vector<bool> m_loadIsClass;
    std::unordered_map<DWORD, UINT> m_loadSchema;
    DWORD m_nMapCount = 1;  // index 0 is the null object
};

CArchive& operator<<(CArchive& ar, const CObject* pOb);
CArchive& operator>>(CArchive& ar, CObject*& pOb);
CArchive& operator>>(CArchive& ar, const CObject*& pOb);
