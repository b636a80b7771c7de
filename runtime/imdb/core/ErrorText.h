// The engine's error codes and their fixed English texts.
#pragma once

#include <cstdint>

namespace Imdb {

// Codes named by the storage layers; every other code is only ever passed
// through to GetErrorText.
enum ErrorCode : int32_t {
    kErrNone = 0,
    kErrDatabaseAlreadyOpen = 1,
    kErrCreateMutex = 3,
    kErrOutOfLocalMemory = 7,
    kErrOutOfSharedMemory = 8,
    kErrDuplicateIndexValue = 10,
    kErrOpenDatabaseFile = 12,
    kErrOpenFileMapping = 13,
    kErrReadDatabaseFile = 14,
    kErrCreateFileMapping = 15,
    kErrDatabaseNotOpen = 20,
    kErrCreateFileMappingView = 61,
    kErrLocalReserveTooSmall = 64,
    kErrSharedReserveTooSmall = 65,
    kErrDatabaseNotClosed = 812,
    kErrXmlParserInternal = 1027,
};

// Text of an error code; codes without a text give "Unknown Error code".
// The text lives in a buffer of the calling thread that the thread's next
// call overwrites, so copy it before calling again.
const char16_t* GetErrorText(int32_t code);

// Engine code for an error number of the expat parser (its XML_Error
// enumeration); numbers it has no code for give kErrXmlParserInternal.
int32_t MapXmlParserError(int32_t parserError);

}  // namespace Imdb
