// CSettingsProfile: the program's settings as the settings file and the
// registry profile hold them. The XML settings file beside the program comes
// first, then the application's registry profile
// (HKEY_CURRENT_USER\Software\<key>\<app name>\<section>), then the caller's
// default.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <memory>
#include <mutex>
#include <string>

class CMarkup;

class CSettingsProfile {
public:
    CSettingsProfile();
    ~CSettingsProfile();
    CSettingsProfile(const CSettingsProfile&) = delete;
    CSettingsProfile& operator=(const CSettingsProfile&) = delete;

    void SetRegistryKey(const CString& key) { m_registryKey = key; }
    const CString& GetRegistryKey() const { return m_registryKey; }
    void SetAppName(const CString& name) { m_appName = name; }

    // Settings/<section>/<key> of the settings file. An integer is parsed with
    // "%u": text that does not begin with a number gives the default (the
    // registry is not consulted then); a leading minus wraps.
    UINT GetProfileInt(const char16_t* section, const char16_t* key, int defaultValue);
    // An empty element gives an empty text, not the default.
    CString GetProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue = nullptr);

    // The registry profile alone (the framework's plain reader).
    UINT GetRegistryProfileInt(const char16_t* section, const char16_t* key, int defaultValue) const;
    CString GetRegistryProfileString(const char16_t* section, const char16_t* key,
                                     const char16_t* defaultValue = nullptr) const;

    // The settings file path: empty means the program's module path, lower case,
    // with ".exe" replaced by ".ini" (or ".ini" appended when it has no ".exe").
    // Setting it drops the parsed file, which is read again on the next query.
    void SetSettingsFilePath(const std::u16string& windowsPath);
    std::u16string GetSettingsFilePath() const;

private:
    // The parsed file positioned inside the section, or null when the file, its
    // root or the section is missing.
    CMarkup* FindKey(const char16_t* section, const char16_t* key);
    void ParseSettingsFile();

    CString m_registryKey;
    CString m_appName = u"SolvaneHMICE";
    std::u16string m_settingsPath;
    bool m_parsed = false;
    std::unique_ptr<CMarkup> m_doc;  // null when the file is missing or malformed
    // The parsed file keeps a position, so file queries are serialised.
    mutable std::mutex m_fileLock;
};

// The one profile of the process.
CSettingsProfile& GetSettingsProfile();
