// What the XML archive asks of the program around it: the number format
// and where its failures are shown. The archive is a library of its own
// (the driver module links it without the window layer); the foundation
// installs its settings object as the host when that is made. Without a
// host numbers use '.' and the shortest form, and failures reach only the
// archive's message sink.
#pragma once

#include "platform/mfc/String.h"

namespace markup {

class IArchiveHost {
public:
    virtual ~IArchiveHost() = default;
    virtual char16_t DecimalSeparator() const = 0;
    // Significant digits of stored numbers; 0 is the shortest form.
    virtual UINT FloatingPointPrecision() const = 0;
    // A file that could not be opened or saved. prompt: the failure is an
    // open of a named file, which the operator is always shown.
    virtual void FileError(const CString& text, bool prompt) = 0;
    virtual void ParseError(const CString& fileName, const CString& error) = 0;
    virtual void InternalError(const CString& sourceFile, int line) = 0;
};

// Installs the host (null removes it); the host outlives every archive use.
void SetArchiveHost(IArchiveHost* host);
IArchiveHost* GetArchiveHost();

}  // namespace markup
