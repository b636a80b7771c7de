// An independent reading of the plug-in's PDUs: python3-gammu's decoder.
#pragma once

#include <cstdio>
#include <string>

namespace smstest {

// "number|coding|text" of an SMS-SUBMIT PDU with its service-centre part.
inline std::string DecodeWithGammu(const std::string& pdu) {
    const std::string script = "import gammu,sys\n"
                               "d=gammu.DecodePDU(bytes.fromhex(sys.argv[1]),SMSC=True)\n"
                               "sys.stdout.write(d['Number']+'|'+d['Coding']+'|'+d['Text'])\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + pdu + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace smstest
