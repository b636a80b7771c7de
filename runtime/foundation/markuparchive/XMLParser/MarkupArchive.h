// markup::CMarkupArchive: the XML archive through which settings and project
// files are read and written. It adds to the CMarkup element tree the stored
// forms of a whole file (8-bit, UTF-16, ciphered, gzip), typed readers and
// writers of elements and attributes, and VARIANTs tagged with their XML
// Schema type.
#pragma once

#include "platform/com/Variant.h"
#include "platform/markup/Markup.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace markup {

class CMarkupArchive : public CMarkup {
public:
    enum Mode : UINT {
        ArchiveWrite = 0x01,
        ArchiveEncrypted = 0x20,
        ArchiveUnicode = 0x40,
        ArchiveCompressed = 0x80,
    };

    explicit CMarkupArchive(UINT mode);
    virtual ~CMarkupArchive();

    // Read mode recognises the stored form from the file itself.
    bool Open(const char16_t* fileName, bool reportErrors = true);
    // Write mode saves; false when the archive was not open or the save failed
    // (the old file is then left as it was).
    bool Close();
    bool IsStoring() const { return (m_mode & ArchiveWrite) != 0; }
    bool IsOpen() const { return m_open; }
    bool WasFound() const { return m_found; }
    // The last Open's failure has been told (a parse error, a refused file, a
    // reported open error): a caller adds no second line for it.
    bool FailureTold() const { return m_failureTold; }
    UINT GetMode() const { return m_mode; }
    const CString& GetFileName() const { return m_fileName; }
    const CString& GetEncoding() const { return m_encoding; }

    virtual bool AddElem(const char16_t* name, const char16_t* data = nullptr);
    virtual bool AddChildElem(const char16_t* name, const char16_t* data = nullptr);
    virtual bool FindElem(const char16_t* name, bool fromStart);
    virtual bool FindElem(const char16_t* name = nullptr);
    virtual bool FindChildElem(const char16_t* name = nullptr);

    bool WriteIntElem(const char16_t* name, UINT value);
    bool WriteFloatElem(const char16_t* name, float value);
    bool WriteDoubleElem(const char16_t* name, double value);
    bool WriteDateTime(const char16_t* name, DATE value);
    bool WriteVariant(const char16_t* name, const VARIANT& value);
    // The element text and XML Schema type WriteVariant gives a value: Text;
    // None for an empty value (no element is written), Unknown for a type
    // that has no form (WriteVariant reports it).
    enum class VariantForm { Text, None, Unknown };
    static VariantForm FormatVariant(const VARIANT& value, CString& text, const char16_t*& xsdType);

    bool ReadString(const char16_t* name, CString& value);
    bool ReadIntElem(const char16_t* name, UINT& value);
    bool ReadLongElem(const char16_t* name, UINT& value);
    bool ReadSignedLongElem(const char16_t* name, LONG& value);
    bool ReadVariant(const char16_t* name, VARIANT& value);

    CString GetElemData() const { return GetData(); }
    void ReadBoolElem(bool& value) const;
    void ReadDateTime(DATE& value) const;
    void ReadFloatData(float& value) const;
    void ReadDoubleData(double& value) const;

    void ReadIntAttrib(const char16_t* name, UINT& value) const;
    void ReadDWordAttrib(const char16_t* name, DWORD& value) const;
    void ReadLongAttrib(const char16_t* name, LONG& value) const;
    void ReadWordAttrib(const char16_t* name, WORD& value) const;
    void ReadShortAttrib(const char16_t* name, SHORT& value) const;
    void ReadByteAttrib(const char16_t* name, BYTE& value) const;
    void ReadDoubleAttrib(const char16_t* name, double& value) const;
    void ReadBoolAttrib(const char16_t* name, bool& value) const;
    void ReadTimeAttrib(const char16_t* name, DATE& value) const;

    // The attribute readers' rules on a value already read (ForEachAttrib):
    // numbers as "%u" scans them, false without a digit; numbers with the
    // settings' decimal separator, false without one; booleans "true" or "1",
    // empty leaves the value.
    static bool ScanUnsigned(const CString& text, UINT& value);
    static bool ScanDouble(const CString& text, double& value);
    static void ScanBool(const CString& text, bool& value);

    bool SetDWordAttrib(const char16_t* name, DWORD value);
    bool SetDoubleAttrib(const char16_t* name, double value);
    bool SetDeadBandAttrib(float value);
    bool WriteTimeAttrib(const char16_t* name, DATE value);
    // A time span as the attribute "TotTimeOn", "%D,%H:%M:%S" (two-digit
    // hours, minutes and seconds); reading parses "%d,%d:%d:%d" and leaves
    // the span as it was for an empty, missing or other text.
    bool WriteTimeSpanAttrib(const COleDateTimeSpan& span);
    void ReadTimeSpanAttrib(COleDateTimeSpan& span) const;

    // Date rule: at least 19 characters "Y-M-DTh:m:s" with an optional zone
    // that is added back to give the stored time. False leaves value as it was.
    static bool ParseIsoDateTime(const char16_t* text, DATE& value);
    static CString FormatIsoDateTime(DATE value);
    // Number rule: "%g" (or "%.<FloatingPointPrecision>g"), '.' replaced by
    // the decimal separator of the global settings.
    static CString FormatNumber(double value);

    // Also receives every parse error, file failure and internal error the
    // archive reports, one line each (tests and tools watch it).
    static void SetMessageSink(std::function<void(const CString&)> sink);
    // The key of ciphered archive files (a setting, defaulting to the built-in key).
    static void SetArchiveKey(const uint8_t key[96]);
    static std::array<uint8_t, 96> GetArchiveKey();
    static std::array<uint8_t, 96> BuiltInArchiveKey();

    // The bytes a save would write; empty when ciphering or compression failed.
    std::string BuildStoredBytes() const;
    // Loads from stored bytes as Open does from a file, trying each form.
    bool LoadFromBytes(const std::string& bytes);

private:
    enum class Load { Done, NotDone };
    Load LoadText(const std::string& bytes);
    void Notify(const CString& text) const;
    // The cause is a CFileException cause; it picks the prompt.
    void ReportFileError(bool opening, int cause) const;
    void ReportParseError() const;
    void ReportInternalError(int line) const;
    CString Attrib(const char16_t* name) const { return GetAttrib(name); }

    UINT m_mode;
    CString m_encoding;
    bool m_open = false;
    CString m_fileName;
    bool m_found = false;
    mutable bool m_failureTold = false;
};

}  // namespace markup
