// CDBAreas: the three byte areas of a variable database (input, output,
// flag), as heap blocks or named paging sections, and their retentive
// ranges, restored from and saved to files in the project's DATA folder.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CAreaMapping;

enum : UINT {
    IDS_CANNOT_SAVE_RET_FLAGS = 10500,
    IDS_CANNOT_SAVE_RET_INPUTS = 10501,
    IDS_CANNOT_SAVE_RET_OUTPUTS = 10502,
};

class CDBAreas {
public:
    CDBAreas();
    virtual ~CDBAreas();
    CDBAreas(const CDBAreas&) = delete;
    CDBAreas& operator=(const CDBAreas&) = delete;

    // Allocates every area and retentive copy that is missing; areas that
    // exist keep their bytes, size and kind.
    void AllocateAreas();
    // keep false releases every area, image buffer and retentive copy.
    void FreeAreas(bool keep);
    // Restores each enabled retentive range from its file or its backup.
    void ReadRetentiveAreas();
    // Writes each enabled range whose bytes changed since the last save or
    // restore, then asks the child databases to do the same.
    void SaveRetentiveAreas();

    // The full paths of one area's retentive file and backup for the given
    // project path and DATA folder: name and extension of the project file
    // behind the DATA folder, the extension replaced by the area's.
    static CString RetentiveFileName(const CString& projectPath, const CString& dataPath, const char16_t* ext);
    static CString BackupFileName(const CString& fileName, const char16_t* ext, const char16_t* backupExt);
    // The base of the shared section names: the title cut before its last
    // "." when that is not its first character.
    static CString SectionBaseName(const CString& projectTitle);

    // ---- Settings (loaded with the project).
    UINT NumInput, NumOutput, NumFlag;
    BYTE UseSharedMemory = 0;
    UINT FirstInstance = 1;
    BYTE UseInputImage = 0, UseOutputImage = 0;
    BYTE EnableRetFlags = 1, EnableRetInput = 1, EnableRetOutput = 1;
    UINT RetFlagFrom = 0, RetFlagTo, RetFlagSize = 0;
    UINT RetInputFrom = 0, RetInputTo, RetInputSize = 0;
    UINT RetOutputFrom = 0, RetOutputTo, RetOutputSize = 0;

    // ---- Run-time state.
    CAreaMapping* InputMapping = nullptr;
    CAreaMapping* OutputMapping = nullptr;
    CAreaMapping* FlagMapping = nullptr;
    BYTE* InputArea = nullptr;
    BYTE* OutputArea = nullptr;
    BYTE* FlagArea = nullptr;
    // The bytes of each area as allocated: a later change of the size
    // settings leaves an existing area as it is.
    UINT InputAreaSize = 0, OutputAreaSize = 0, FlagAreaSize = 0;
    BYTE* InputImageBuffer = nullptr;
    BYTE* OutputImageBuffer = nullptr;
    BYTE* InputImage = nullptr;
    BYTE* OutputImage = nullptr;
    CString RetFlagFileName, RetInputFileName, RetOutputFileName;
    BYTE* RetFlagCopy = nullptr;
    BYTE* RetInputCopy = nullptr;
    BYTE* RetOutputCopy = nullptr;
    BYTE RetFlagReadError = 0, RetInputReadError = 0, RetOutputReadError = 0;
    BYTE RetFlagReady = 0, RetInputReady = 0, RetOutputReady = 0;
    BYTE AreasReleased = 0;

protected:
    // Resets the area and retentive settings to their defaults.
    void ResetAreaSettings();

    // What the areas need of the project; the database answers from its
    // project document.
    virtual CString GetAreaProjectTitle() const;
    virtual CString GetAreaProjectPath() const;
    virtual CString GetAreaDataPath() const;
    // A failed save: a system message to printer, history and output window.
    virtual void ReportAreaMessage(UINT id);
    // What the message of a failed save adds: the file and the cause.
    CString m_reportDetail;
    virtual void SaveChildRetentiveAreas() {}

private:
    bool m_retWriteFailed[3] = {false, false, false};
};
