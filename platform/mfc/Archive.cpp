// CArchive: buffering, the framework's string and count encodings, and the
// object/class tag scheme of WriteObject/ReadObject.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"

#include <cstdio>

namespace {

// Object/class tags. Index 0 is the null object; a new class is announced by
// 0xFFFF; a known class by 0x8000|index; an object by its index. Indices that
// do not fit take the 0x7FFF escape with a DWORD (class flag 0x80000000).
constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr DWORD kBigClassTag = 0x80000000u;
constexpr WORD kBigObjectTag = 0x7FFF;
// Keeps each map index within 31 bits, so that bit 31 of an escaped DWORD tag stays free for the
// class flag.
constexpr DWORD kMaxMapCount = 0x7FFFFFFEu;
// Includes the closing zero, so a class name read from an archive has at most 63 bytes.
constexpr UINT kMaxClassName = 64;

// Strings are read in slices of this many units so that a length prefix
// larger than the data never allocates more than what was actually read.
constexpr ULONGLONG kStringChunk = 0x8000;

// Writes the tag of a class or object stored before (tag and bigTag are the
// class flags, 0 for an object); false when it is new to the archive.
bool WriteStoredTag(CArchive& ar, const std::unordered_map<const void*, DWORD>& stored, const void* key, WORD tag,
                    DWORD bigTag) {
    auto it = stored.find(key);
    if (it == stored.end()) return false;
    const DWORD index = it->second;
    // The bound is strict because 0x7FFF is the escape itself, and with the class flag it would
    // give 0xFFFF, the new-class tag. Class index 5 goes out as 0x8005 and object index 5 as
    // 0x0005; class index 0x7FFF goes out as 0x7FFF followed by 0x80007FFF.
    if (index < kBigObjectTag)
        ar << static_cast<WORD>(tag | index);
    else
        ar << kBigObjectTag << static_cast<DWORD>(bigTag | index);
    return true;
}

}  // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void* lpBuf) : m_pFile(pFile), m_nMode(nMode) {
    if (!pFile) AfxThrowInvalidArgException();
    // The size is never below 128 bytes. A buffer passed in is used in place and has to hold that
    // many bytes and outlive the archive's use of it.
    m_nBufSize = nBufSize < 128 ? 128 : static_cast<UINT>(nBufSize);
    if (lpBuf) {
        m_start = static_cast<BYTE*>(lpBuf);
    } else {
        m_ownBuf.resize(m_nBufSize);
        m_start = m_ownBuf.data();
    }
    m_cur = m_start;
    m_max = m_start;
    // A loading archive has no room to write. When storing, the bytes from m_start to m_cur wait
    // to be written; when loading, those from m_cur to m_max wait to be read.
    m_wmax = IsLoading() ? m_start : m_start + m_nBufSize;
    m_strFileName = pFile->GetFilePath();
    // Fills index 0, the null object, so that the first class or object read gets index 1. The two
    // arrays run in parallel: each push to one needs a push to the other.
    m_loadArray.push_back(nullptr);
    m_loadIsClass.push_back(false);
}

CArchive::~CArchive() {
    // After Close or Abort the file pointer is null and nothing is left to do here. With
    // bNoFlushOnDelete set, bytes still in the buffer are dropped.
    if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Close();
        } catch (CException* e) {
            // A destructor must not throw, so a failed last write goes unnoticed here. Code that
            // needs to know about it has to call Close itself.
            e->Delete();
        }
    }
    m_pFile = nullptr;
}

// The file name was copied in the constructor, so the exception can name the file even after Close
// has let go of it.
void CArchive::Throw(int cause) const { AfxThrowArchiveException(cause, m_strFileName); }

void CArchive::CheckStoring() const {
    if (!m_pFile) Throw(CArchiveException::genericException);
    if (IsLoading()) Throw(CArchiveException::readOnly);
}

void CArchive::CheckLoading() const {
    if (!m_pFile) Throw(CArchiveException::genericException);
    if (IsStoring()) Throw(CArchiveException::writeOnly);
}

// Makes at least nBytes unread bytes available in one piece at m_cur, or throws. With a 128-byte
// buffer, 3 bytes unread and 8 wanted, the 3 move to the front and the file is asked for up to 125
// more.
void CArchive::FillBuffer(UINT nBytes) {
    CheckLoading();
    // A request larger than the whole buffer could never be met by the loop below.
    if (nBytes > m_nBufSize) Throw(CArchiveException::genericException);
    const size_t have = static_cast<size_t>(m_max - m_cur);
    if (have >= nBytes) return;
    // The old and new places can overlap, hence memmove.
    if (have && m_cur != m_start) std::memmove(m_start, m_cur, have);
    m_cur = m_start;
    m_max = m_start + have;
    while (static_cast<size_t>(m_max - m_start) < nBytes) {
        const UINT got = m_pFile->Read(m_max, m_nBufSize - static_cast<UINT>(m_max - m_start));
        if (got == 0) Throw(CArchiveException::endOfFile);
        m_max += got;
    }
}

void CArchive::FlushBuffer() {
    if (m_cur != m_start) {
        // Callers make sure that the file is still attached. m_cur goes back only after the write,
        // so if the write throws, the bytes are still in the buffer.
        m_pFile->Write(m_start, static_cast<UINT>(m_cur - m_start));
        m_cur = m_start;
    }
}

// Answers the number of bytes delivered, which is below nMax only when the file has no more. It
// does not throw for that: callers that need the full amount compare the count.
UINT CArchive::Read(void* lpBuf, UINT nMax) {
    CheckLoading();
    BYTE* out = static_cast<BYTE*>(lpBuf);
    UINT done = std::min<UINT>(nMax, static_cast<UINT>(m_max - m_cur));
    if (done) {
        std::memcpy(out, m_cur, done);
        m_cur += done;
    }
    // Large remainders go straight from the file; small ones through the buffer.
    while (done < nMax) {
        const UINT left = nMax - done;
        if (left >= m_nBufSize) {
            const UINT got = m_pFile->Read(out + done, left);
            if (got == 0) break;
            done += got;
        } else {
            // The buffer has been used up by now, so refilling it loses nothing. With a 128-byte
            // buffer holding 20 bytes, a read of 50 takes those 20 and then 30 from a refill,
            // while a read of 200 asks the file directly for the other 180.
            m_cur = m_max = m_start;
            const UINT got = m_pFile->Read(m_start, m_nBufSize);
            if (got == 0) break;
            m_max = m_start + got;
            const UINT n = std::min(left, got);
            std::memcpy(out + done, m_cur, n);
            m_cur += n;
            done += n;
        }
    }
    return done;
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
    CheckStoring();
    const BYTE* in = static_cast<const BYTE*>(lpBuf);
    while (nMax) {
        const UINT room = static_cast<UINT>(m_wmax - m_cur);
        if (room == 0) {
            // The buffered bytes have to reach the file before a direct write, or the order would
            // change. With 100 bytes in a 128-byte buffer, a write of 300 first fills the 28 free
            // bytes, flushes, and then writes the remaining 272 directly.
            FlushBuffer();
            if (nMax >= m_nBufSize) {
                m_pFile->Write(in, nMax);
                return;
            }
            continue;
        }
        const UINT n = std::min(room, nMax);
        std::memcpy(m_cur, in, n);
        m_cur += n;
        in += n;
        nMax -= n;
    }
}

ULONGLONG CArchive::GetRemainingBytes() const {
    if (!m_pFile || IsStoring()) return 0;
    // The file position is ahead of the reader by the bytes still buffered, so both parts count:
    // in a file of 1000 bytes at position 512 with 112 unread, 112 + 488 = 600 remain.
    const ULONGLONG buffered = static_cast<ULONGLONG>(m_max - m_cur);
    try {
        const ULONGLONG len = m_pFile->GetLength();
        const ULONGLONG pos = m_pFile->GetPosition();
        return buffered + (len > pos ? len - pos : 0);
    } catch (CException* e) {
        e->Delete();
        // A file that cannot tell its length counts as unlimited, so strings are not refused up
        // front; a short Read then reports the end.
        return ULLONG_MAX;
    }
}

CArchive& CArchive::operator>>(bool& b) {
    BYTE by;
    ReadRaw(by);
    b = by != 0;
    return *this;
}

CArchive& CArchive::operator>>(char16_t& ch) {
    WORD w;
    ReadRaw(w);
    ch = static_cast<char16_t>(w);
    return *this;
}

// ---------------------------------------------------------------------------
// Counts and strings

void CArchive::WriteCount(DWORD_PTR dwCount) {
    // 0xFFFF is the escape, so a count of exactly 65535 takes the long form too: 0xFFFF, then the
    // DWORD 65535. A count of 70000 is written the same way, and 500 as a single WORD.
    if (dwCount < 0xFFFF) {
        *this << static_cast<WORD>(dwCount);
        return;
    }
    *this << static_cast<WORD>(0xFFFF);
    if (dwCount < 0xFFFFFFFFu) {
        *this << static_cast<DWORD>(dwCount);
        return;
    }
    *this << static_cast<DWORD>(0xFFFFFFFFu) << static_cast<ULONGLONG>(dwCount);
}

// Mirrors WriteCount: each all-ones value means that the next wider field follows.
DWORD_PTR CArchive::ReadCount() {
    WORD w;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD dw;
    *this >> dw;
    if (dw != 0xFFFFFFFFu) return dw;
    ULONGLONG q;
    *this >> q;
    return static_cast<DWORD_PTR>(q);
}

// The length prefix: BYTE < 0xFF; else 0xFF + WORD < 0xFFFE; else 0xFFFF +
// DWORD < 0xFFFFFFFF; else 0xFFFFFFFF + QWORD. A Unicode string starts with
// the marker 0xFF 0xFFFE, which the old readers take for "no length yet".
CArchive& CArchive::operator<<(const CString& str) {
    // The length counts UTF-16 units, not bytes. A string of 300 units goes out as 0xFF, 0xFFFE,
    // 0xFF, the WORD 300 and then 600 bytes; an empty one as 0xFF, 0xFFFE and the byte 0.
    const ULONGLONG n = static_cast<ULONGLONG>(str.GetLength());
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    if (n < 0xFF) {
        *this << static_cast<BYTE>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
    } else if (n < 0xFFFFFFFFu) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(n);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFFu) << n;
    }
    // UTF-16 units are written little-endian, as stored in memory here.
    static_assert(std::endian::native == std::endian::little);
    const char16_t* p = str.GetString();
    ULONGLONG left = n;
    while (left) {
        // At most 0x40000000 units go at a time, so that the doubled byte count still fits the
        // 32-bit UINT that Write takes.
        const UINT slice = static_cast<UINT>(std::min<ULONGLONG>(left, 0x40000000u));
        Write(p, slice * 2);
        p += slice;
        left -= slice;
    }
    return *this;
}

CArchive& CArchive::operator>>(CString& str) {
    bool unicode = false;
    ULONGLONG n = 0;
    // Runs once for a narrow string and twice for a Unicode one, whose marker only sets the flag
    // and leads on to the real length. For 300 Unicode units the first pass reads 0xFF, 0xFFFE and
    // the second 0xFF, 300.
    for (;;) {
        BYTE b;
        *this >> b;
        if (b < 0xFF) {
            n = b;
            break;
        }
        WORD w;
        *this >> w;
        if (w == 0xFFFE) {
            if (unicode)  // a second marker is no string of ours
                Throw(CArchiveException::genericException);
            unicode = true;
            continue;
        }
        if (w < 0xFFFF) {
            n = w;
            break;
        }
        DWORD dw;
        *this >> dw;
        if (dw < 0xFFFFFFFFu) {
            n = dw;
            break;
        }
        *this >> n;
        break;
    }
    const ULONGLONG unit = unicode ? 2 : 1;
    // A string within the buffer is there for certain; only a longer one asks
    // the file what is left (a seek and a size each time, most of a compiled
    // file's load when every string asked).
    const ULONGLONG buffered = static_cast<ULONGLONG>(m_max - m_cur);
    // The division comes first so that n * unit cannot overflow in the tests after it. A damaged
    // length is thus refused before any storage is set aside for it.
    if (n > ULLONG_MAX / unit || (n * unit > buffered && n * unit > GetRemainingBytes()))
        Throw(CArchiveException::endOfFile);

    // Read straight into the string's own storage, reusing its capacity; on
    // failure the string is left empty rather than half filled.
    std::u16string& text = str.Str();
    try {
        if (unicode) {
            text.clear();
            for (ULONGLONG done = 0; done < n;) {
                const ULONGLONG slice = std::min(n - done, kStringChunk);
                text.resize(static_cast<size_t>(done + slice));
                const UINT bytes = static_cast<UINT>(slice * 2);
                if (Read(&text[static_cast<size_t>(done)], bytes) != bytes) Throw(CArchiveException::endOfFile);
                done += slice;
            }
        } else {
            std::string narrow;
            for (ULONGLONG done = 0; done < n;) {
                const ULONGLONG slice = std::min(n - done, kStringChunk);
                narrow.resize(static_cast<size_t>(done + slice));
                if (Read(&narrow[static_cast<size_t>(done)], static_cast<UINT>(slice)) != slice)
                    Throw(CArchiveException::endOfFile);
                done += slice;
            }
            // Narrow strings come from old editors writing the Western code
            // page; ISO-8859-1 is the byte-preserving reading of it.
            text = plat::FromLatin1(narrow);
        }
    } catch (...) {
        text.clear();
        throw;
    }
    return *this;
}

void CArchive::WriteString(LPCTSTR lpsz) {
    // Writes the characters alone, with neither a length nor a closing zero; ReadString finds the
    // end of a line only by a newline that the caller writes. A null pointer writes nothing.
    if (lpsz) Write(lpsz, static_cast<UINT>(plat::StrLen(lpsz) * sizeof(char16_t)));
}

// Reads UTF-16 units up to a newline, which is consumed but not kept, as is a carriage return
// before it. FALSE means that nothing was left to read; an empty line gives TRUE with an empty
// string, and so does a last line without a newline, with its text.
BOOL CArchive::ReadString(CString& rString) {
    rString.Empty();
    std::u16string line;
    bool any = false;
    for (;;) {
        char16_t ch;
        if (Read(&ch, 2) != 2) break;
        any = true;
        if (ch == u'\n') {
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            rString = CString(std::move(line));
            return TRUE;
        }
        line += ch;
    }
    rString = CString(std::move(line));
    return any ? TRUE : FALSE;
}

LPTSTR CArchive::ReadString(LPTSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0) AfxThrowInvalidArgException();
    UINT n = 0;
    bool any = false;
    // One place is kept for the closing zero, so at most nMax - 1 units are stored. The rest of a
    // longer line stays in the archive for the next call.
    while (n + 1 < nMax) {
        char16_t ch;
        if (Read(&ch, 2) != 2) break;
        any = true;
        if (ch == u'\n') {
            if (n && lpsz[n - 1] == u'\r') --n;
            lpsz[n] = 0;
            return lpsz;
        }
        lpsz[n++] = ch;
    }
    lpsz[n] = 0;
    return any ? lpsz : nullptr;
}

// ---------------------------------------------------------------------------
// Objects and classes

void CArchive::WriteClass(const CRuntimeClass* pClassRef) {
    CheckStoring();
    if (!pClassRef || !pClassRef->IsSerializable()) AfxThrowNotSupportedException();
    // Only the first use of a class writes its schema and name; later ones write its index.
    if (WriteStoredTag(*this, m_storeMap, pClassRef, kClassTag, kBigClassTag)) return;
    *this << kNewClassTag;
    const char* name = pClassRef->m_lpszClassName;
    const size_t len = std::strlen(name);
    *this << static_cast<WORD>(pClassRef->m_wSchema) << static_cast<WORD>(len);
    Write(name, static_cast<UINT>(len));
    if (m_nMapCount > kMaxMapCount) Throw(CArchiveException::badIndex);
    // Indices are never stored with a definition: writer and reader each count classes and objects
    // in the order they appear. The first object written takes 1 for its class and 2 for itself; a
    // second of that class is written as 0x8001 and becomes 3.
    m_storeMap.emplace(pClassRef, m_nMapCount++);
}

void CArchive::WriteObject(const CObject* pOb) {
    CheckStoring();
    if (!pOb) {
        *this << kNullTag;
        return;
    }
    // Objects are told apart by address, so one that was written must stay alive until storing
    // ends; another object at the same address would be written as a reference to it.
    if (WriteStoredTag(*this, m_storeMap, pOb, 0, 0)) return;
    WriteClass(pOb->GetRuntimeClass());
    if (m_nMapCount > kMaxMapCount) Throw(CArchiveException::badIndex);
    // Mapped before Serialize, so that an object reached again from its own members is written as
    // an index and a cycle ends.
    m_storeMap.emplace(pOb, m_nMapCount++);
    const_cast<CObject*>(pOb)->Serialize(*this);
}

// Reads one tag and, for a class, answers that class. For an object reference or null it answers
// null and puts the index in pObTag; a caller that passes no pObTag accepts only a class.
CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag) {
    CheckLoading();
    // CObject itself is not serializable but as a request means "any class".
    if (pClassRefRequested == RUNTIME_CLASS(CObject)) pClassRefRequested = nullptr;
    if (pClassRefRequested && !pClassRefRequested->IsSerializable()) AfxThrowNotSupportedException();
    WORD wTag;
    *this >> wTag;
    DWORD obTag;
    // Both tag sizes are brought to the DWORD form, with the class flag in bit 31: 0x8005 becomes
    // 0x80000005 and 0x0005 stays 5.
    if (wTag == kBigObjectTag)
        *this >> obTag;
    else
        obTag = (static_cast<DWORD>(wTag & kClassTag) << 16) | (wTag & ~kClassTag);

    if (wTag != kNewClassTag && !(obTag & kBigClassTag)) {
        // An object reference (or null), not a class.
        if (!pObTag) Throw(CArchiveException::badClass);
        *pObTag = obTag;
        return nullptr;
    }

    CRuntimeClass* pClassRef;
    UINT nSchema;
    if (wTag == kNewClassTag) {
        WORD wSchema, nLen;
        *this >> wSchema >> nLen;
        // The name is stored without a closing zero, and this limit leaves room in the local array
        // to add one.
        if (nLen == 0 || nLen >= kMaxClassName) Throw(CArchiveException::badClass);
        char name[kMaxClassName];
        if (Read(name, nLen) != nLen) Throw(CArchiveException::endOfFile);
        name[nLen] = 0;
        pClassRef = CRuntimeClass::FromName(name);
        if (!pClassRef || !pClassRef->IsSerializable()) Throw(CArchiveException::badClass);
        nSchema = wSchema;
        const UINT own = pClassRef->m_wSchema;
        // A different schema number is accepted only for a class marked VERSIONABLE_SCHEMA, whose
        // Serialize can ask for the stored number through GetObjectSchema.
        if ((own & ~VERSIONABLE_SCHEMA) != nSchema && !(own & VERSIONABLE_SCHEMA)) Throw(CArchiveException::badSchema);
        if (m_nMapCount > kMaxMapCount) Throw(CArchiveException::badIndex);
        // Kept by index because a later reference to this class carries no schema. The index is
        // the array's size before the push, so m_nMapCount and the arrays must grow together.
        m_loadSchema[m_nMapCount] = nSchema;
        m_loadArray.push_back(pClassRef);
        m_loadIsClass.push_back(true);
        ++m_nMapCount;
    } else {
        const DWORD index = obTag & ~kBigClassTag;
        // The index comes from the data. Entries are untyped pointers, so the flag array is what
        // keeps an object from being cast to a class.
        if (index == 0 || index >= m_loadArray.size() || !m_loadIsClass[index]) Throw(CArchiveException::badIndex);
        pClassRef = static_cast<CRuntimeClass*>(const_cast<void*>(m_loadArray[index]));
        nSchema = m_loadSchema[index];
    }

    if (pClassRefRequested && !pClassRef->IsDerivedFrom(pClassRefRequested)) Throw(CArchiveException::badClass);
    if (pSchema) *pSchema = nSchema;
    return pClassRef;
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
    UINT nSchema = 0;
    DWORD obTag = 0;
    CRuntimeClass* pClassRef = ReadClass(pClassRefRequested, &nSchema, &obTag);
    if (!pClassRef) {
        // Index 0 is a stored null pointer, a valid result rather than an error.
        if (obTag == 0) return nullptr;
        if (obTag >= m_loadArray.size() || m_loadIsClass[obTag]) Throw(CArchiveException::badIndex);
        CObject* pOb = static_cast<CObject*>(const_cast<void*>(m_loadArray[obTag]));
        // An entry can be null, since MapObject accepts a null pointer when loading. Each
        // reference to an object gives the same pointer, so the callers must agree on who deletes
        // it.
        if (pClassRefRequested && pOb && !pOb->IsKindOf(pClassRefRequested)) Throw(CArchiveException::badClass);
        return pOb;
    }
    CObject* pOb = pClassRef->CreateObject();
    if (!pOb) AfxThrowMemoryException();
    // Mapped before Serialize so that references back to it resolve.
    m_loadArray.push_back(pOb);
    m_loadIsClass.push_back(false);
    ++m_nMapCount;
    // Serialize may read further objects, each with a schema of its own, so the outer value is put
    // back afterwards.
    const UINT saved = m_nObjectSchema;
    m_nObjectSchema = nSchema;
    try {
        pOb->Serialize(*this);
    } catch (...) {
        m_nObjectSchema = saved;
        // Others may already hold it through back references: unmap first.
        m_loadArray[m_loadArray.size() - 1] = nullptr;
        delete pOb;
        throw;
    }
    m_nObjectSchema = saved;
    return pOb;
}

void CArchive::SerializeClass(const CRuntimeClass* pClassRef) {
    if (IsStoring())
        WriteClass(pClassRef);
    else
        ReadClass(pClassRef);
}

// Gives an object an index without writing or reading anything. Loading code has to call it at the
// same point as the storing code did, or the indices after it no longer match.
void CArchive::MapObject(const CObject* pOb) {
    if (IsStoring()) {
        if (pOb && !m_storeMap.count(pOb)) {
            if (m_nMapCount > kMaxMapCount) Throw(CArchiveException::badIndex);
            m_storeMap.emplace(pOb, m_nMapCount++);
        }
    } else {
        if (m_nMapCount > kMaxMapCount) Throw(CArchiveException::badIndex);
        m_loadArray.push_back(pOb);
        m_loadIsClass.push_back(false);
        ++m_nMapCount;
    }
}

UINT CArchive::GetObjectSchema() {
    const UINT n = m_nObjectSchema;
    // The schema can be asked for once per object; a second call answers UINT(-1).
    m_nObjectSchema = static_cast<UINT>(-1);
    return n;
}

void CArchive::SetStoreParams(UINT nHashSize, UINT /*nBlockSize*/) {
    if (IsStoring() && m_storeMap.empty()) m_storeMap.reserve(nHashSize);
}

void CArchive::SetLoadParams(UINT nGrowBy) {
    // Index 0 is filled from the start, so a size of 1 still means that nothing has been read.
    if (IsLoading() && m_loadArray.size() <= 1) m_loadArray.reserve(nGrowBy);
}

// ---------------------------------------------------------------------------

void CArchive::Flush() {
    if (!m_pFile) return;
    if (IsStoring()) {
        FlushBuffer();
        m_pFile->Flush();
    } else if (m_max != m_cur) {
        // Give the unread bytes back so the file stands where the reader is.
        m_pFile->Seek(-static_cast<LONGLONG>(m_max - m_cur), CFile::current);
        m_cur = m_max = m_start;
    }
}

void CArchive::Close() {
    if (!m_pFile) return;
    // If this write throws, the archive stays attached and the destructor tries again. The file
    // itself is not closed here, and a loading archive does not give back its unread bytes as
    // Flush does.
    if (IsStoring()) FlushBuffer();
    m_pFile = nullptr;
}

// Drops what is still buffered; the destructor then writes nothing.
void CArchive::Abort() { m_pFile = nullptr; }

CArchive& operator<<(CArchive& ar, const CObject* pOb) {
    ar.WriteObject(pOb);
    return ar;
}

CArchive& operator>>(CArchive& ar, CObject*& pOb) {
    // The null request accepts any class, so the caller has to check the type of what it gets.
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb) {
    pOb = ar.ReadObject(nullptr);
    return ar;
}
