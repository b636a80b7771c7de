// The MPI service the PLC links talk to: its configuration file kept in
// line with the driver's settings, its registration under "Services\", the
// search for a running instance under "Drivers\Active", and its start and
// stop through the platform's service activation.
#pragma once

#include "driver/s7mpi/TrelviUtils.h"

#include <cstdint>
#include <string>

namespace Mpi {

class MpiServiceException : public TrelviUtils::Exception {
public:
    using TrelviUtils::Exception::Exception;
};

const std::u16string& GetConfigPath();
const std::u16string& GetServiceDllPath();
const std::u16string& GetDefaultSerialPort();
const std::u16string& GetServiceName();
// "Services\" followed by the service name.
std::u16string GetServiceKeyPath();

class MpiServiceControl {
public:
    // The service handle, or 1 when it already runs. Throws.
    uintptr_t StartService();
    void StopService();
    bool IsServiceRunning();
    int32_t FindRunningService();
    bool IsServiceRegistered();
    void RegisterService(DWORD createOptions);
};

class MpiService {
public:
    std::u16string SerialPort;
    int32_t Address = 15;
    int32_t MaxFDL = 31;
    int32_t TcpMaxConn = 20;
    MpiServiceControl control;
    bool ownsService = false;
    int32_t error = 0;

    // Never throws: failures end in error = -1.
    MpiService(int32_t address, int32_t maxFdl, bool ownsService);
    ~MpiService();
    MpiService(const MpiService&) = delete;
    MpiService& operator=(const MpiService&) = delete;

    uintptr_t Start();
    void SetDefaults();
    void Update(int32_t address, int32_t maxFdl);
    // False when the file is missing or cannot be used; then *fault says
    // why, empty for a missing file.
    bool ReadConfig(std::u16string* fault = nullptr);
    void LoadConfig(const std::u16string& path);
    void WriteConfig(const std::u16string& path);
};

// One decimal integer filling the whole text (leading blanks allowed);
// throws TrelviUtils::Exception "Int conversion failed".
int32_t ParseInt(const std::u16string& text);

}  // namespace Mpi
