// Finding the remote-access runtime: its default folder first, then the
// folder of the program the panel starts at boot.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"
#include "remote/serialport/RegistryAccess.h"
#include "remote/serialport/RuntimeLocation.h"

namespace TrelviUtils::IO {
IFileSystem& DriverFileSystem() {
    // The file operations' lines are the log's debug lines.
    static const bool logged = [] {
        SetFileSystemDebugLog([](const std::u16string& line) {
            if (FileLogger::Instance().Wants(LOG_DEBUG)) FileLogger::Instance().Log(line, LOG_DEBUG);
        });
        return true;
    }();
    (void)logged;
    static WindowsFileSystem fileSystem;
    return fileSystem;
}
}  // namespace TrelviUtils::IO

namespace {

class Edition final : public RuntimeEdition {
public:
    Edition(int number, std::u16string program, std::u16string folder)
        : m_number(number), m_program(std::move(program)), m_folder(std::move(folder)) {}
    int EditionNumber() const override { return m_number; }
    std::u16string RuntimeProgram() const override { return m_program; }
    std::u16string InstallFolder() const override { return m_folder; }

private:
    int m_number;
    std::u16string m_program, m_folder;
};

}  // namespace

std::unique_ptr<RuntimeEdition> CreateRuntimeEdition(int platformType, int edition) {
    if ((platformType != 1 && platformType != 2) || (edition != 0 && edition != 1))
        throw TrelviUtils::Exception(u"Win32 platform not supported.");
    const std::u16string base = platformType == 2 ? u"\\MMCMemory\\" : u"\\Program Files\\";
    if (edition == 0) return std::make_unique<Edition>(0, u"KelmoraRuntimeCE.exe", base + u"Kelmora Runtime");
    return std::make_unique<Edition>(1, u"PellionconnectRuntimeCE.exe", base + u"Pellion connect Runtime");
}

bool RuntimeLocator::ContainsRuntime(const std::u16string& folder) const {
    auto& fs = TrelviUtils::IO::DriverFileSystem();
    std::u16string path;
    fs.CombinePath(path, folder, m_edition.RuntimeProgram());
    return fs.FileExists(path);
}

std::u16string RuntimeLocator::Locate() const {
    const std::u16string folder = m_edition.InstallFolder();
    if (ContainsRuntime(folder)) return folder;
    namespace reg = TrelviUtils::Registry;
    if (!reg::ValueExists(HKEY_LOCAL_MACHINE, u"init", u"Launch98")) return {};
    HKEY key = nullptr;
    reg::OpenSubKey(key, HKEY_LOCAL_MACHINE, u"init");
    std::u16string program;
    try {
        reg::ReadString(key, u"Launch98", program);
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
    const size_t slash = program.rfind(u'\\');
    const std::u16string bootFolder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
    return ContainsRuntime(bootFolder) ? bootFolder : std::u16string();
}

std::u16string FindRuntimeFolderOfEdition(int platformType, int edition) {
    const auto e = CreateRuntimeEdition(platformType, edition);
    return RuntimeLocator(*e).Locate();
}

std::u16string FindRuntimeFolder(int platformType) {
    const std::u16string maker = FindRuntimeFolderOfEdition(platformType, 0);
    return maker.empty() ? FindRuntimeFolderOfEdition(platformType, 1) : maker;
}
