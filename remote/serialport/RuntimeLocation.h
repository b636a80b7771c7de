// The folder of the remote-access runtime installed on the panel, where the
// driver keeps its log, and the driver's process-wide file-system object.
#pragma once

#include "platform/platform.h"

#include "runtime/foundation/FileSystem.h"

#include <memory>
#include <string>

namespace TrelviUtils::IO {
// One WindowsFileSystem for the driver, made on first use.
IFileSystem& DriverFileSystem();
}  // namespace TrelviUtils::IO

class RuntimeEdition {
public:
    virtual ~RuntimeEdition() = default;
    virtual int EditionNumber() const = 0;
    virtual std::u16string RuntimeProgram() const = 0;
    virtual std::u16string InstallFolder() const = 0;
};

// Platform type 1 or 2, edition 0 (the maker's) or 1 (the OEM's); throws
// TrelviUtils::Exception otherwise.
std::unique_ptr<RuntimeEdition> CreateRuntimeEdition(int platformType, int edition);

class RuntimeLocator {
public:
    explicit RuntimeLocator(const RuntimeEdition& edition) : m_edition(edition) {}
    bool ContainsRuntime(const std::u16string& folder) const;
    // The edition's install folder, else the folder of the boot program
    // ("init"/"Launch98") when it holds the runtime, else empty.
    std::u16string Locate() const;

private:
    const RuntimeEdition& m_edition;
};

std::u16string FindRuntimeFolderOfEdition(int platformType, int edition);
std::u16string FindRuntimeFolder(int platformType);
