// The driver settings file and the dynamic-variable file, read with TinyXML
// into flat maps; the item syntax "key=value|" of dynamic settings texts.
#include "platform/platform.h"

#include "driver/lib/SettingsFile.h"
#include "driver/lib/StopRequest.h"

#include "platform/markup/XmlDepth.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace shmi_driver_lib {
namespace {

// Empty when the document loaded, otherwise why not. The file is read whole
// and its nesting checked first: the tree parser recurses once per level, so a
// hostile file would overflow the stack.
std::string LoadDocument(const std::string& path, TiXmlDocument& doc) {
    const std::string kNotFound = "File not found";
    std::string host = SettingsHostPath(path);
    if (host.empty()) return kNotFound;
    FILE* f = plat::OpenRegularFileForRead(host);
    if (!f) return errno == EINVAL ? "Not a regular file" : kNotFound;
    std::string text;
    char buffer[65536];
    try {
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
            LeaveIfStopRequested();
            text.append(buffer, n);
        }
    } catch (...) {
        std::fclose(f);
        throw;
    }
    if (!markup::XmlNestingWithin(std::string_view(text))) {
        std::fclose(f);
        return "Elements nested deeper than " + std::to_string(markup::kMaxXmlDepth) + " levels";
    }
    std::rewind(f);
    bool ok = doc.LoadFile(f);
    std::fclose(f);
    if (ok) return std::string();
    // The file is there: the operator needs where and why it does not parse.
    std::string why = doc.ErrorDesc() ? doc.ErrorDesc() : "";
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (doc.ErrorRow() <= 0) return "Not well-formed XML: " + why;  // no place, as for an empty file
    return "Not well-formed XML at line " + std::to_string(doc.ErrorRow()) + ", column " +
           std::to_string(doc.ErrorCol()) + ": " + why;
}

std::string ElementName(const TiXmlElement& e) {
    const char* v = e.Value();
    return v ? v : "";
}

// The text of the first "Name" child, empty when there is none.
std::string ItemName(const TiXmlElement& item) {
    const TiXmlElement* name = item.FirstChildElement("Name");
    if (!name || !name->GetText()) return std::string();
    return name->GetText();
}

void ReadNamedList(const TiXmlElement& element, std::map<std::string, SettingsMap>& out) {
    for (const TiXmlElement* item = element.FirstChildElement(); item; item = item->NextSiblingElement()) {
        LeaveIfStopRequested();
        std::string name = ItemName(*item);
        if (name.empty()) continue;
        SettingsMap& map = out[name];
        for (const TiXmlElement* child = item->FirstChildElement(); child; child = child->NextSiblingElement())
            ReadElementAttributes(*child, map);
    }
}

}  // namespace

std::string SettingsHostPath(const std::string& path) {
    std::u16string wide;
    for (unsigned char c : path) wide.push_back(char16_t(c));
    return plat::MapPath(wide);
}

void ReadElementAttributes(const TiXmlElement& element, SettingsMap& map) {
    std::string name = ElementName(element);
    if (name == "VariableList") {
        ReadVariableList(element, map);
        return;
    }
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) map[name + "." + a->Name()] = a->Value();
}

void ReadVariableList(const TiXmlElement& element, SettingsMap& map) {
    int position = 0;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a && position < 10000; a = a->Next(), ++position) {
        const char* attrName = a->Name();
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05d", position);
        std::string key = "VariableList.";
        if (attrName && attrName[0]) key += attrName[0];
        key += digits;
        map[key] = a->Value();
    }
}

void ReadJobList(const TiXmlElement& element, std::map<std::string, SettingsMap>& jobs) {
    ReadNamedList(element, jobs);
}

void ReadStationList(const TiXmlElement& element, std::map<std::string, SettingsMap>& stations) {
    ReadNamedList(element, stations);
}

void ReadSettingsFile(const std::string& path, SettingsMap& general, std::map<std::string, SettingsMap>& stations,
                      std::map<std::string, SettingsMap>& jobs) {
    TiXmlDocument doc;
    const std::string failure = LoadDocument(path, doc);
    if (!failure.empty()) throw LoadSettingsFailedException(failure);
    const TiXmlElement* root = doc.RootElement();
    if (!root)  // a document without an element counts as empty
        return;
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        std::string name = ElementName(*child);
        if (name == "JobList")
            ReadJobList(*child, jobs);
        else if (name == "StationList")
            ReadStationList(*child, stations);
        else
            ReadElementAttributes(*child, general);
    }
}

DynamicVariableList ReadDynamicVariableFile(const std::string& path) {
    TiXmlDocument doc;
    if (!LoadDocument(path, doc).empty()) throw std::runtime_error("");
    DynamicVariableList out;
    const TiXmlElement* root = doc.RootElement();
    if (!root) return out;
    for (const TiXmlElement* v = root->FirstChildElement("Variable"); v; v = v->NextSiblingElement("Variable")) {
        LeaveIfStopRequested();
        const char* name = v->Attribute("Name");
        const char* settings = v->Attribute("Settings");
        // An entry without a name cannot be served; one without settings has
        // an empty settings text.
        if (!name || !*name) continue;
        out.emplace_back(name, settings ? settings : "");
    }
    return out;
}

bool TakeTextValue(std::string& text, const std::string& key, std::string& value) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    size_t start = at + key.size();
    size_t bar = text.find('|', start);
    size_t end = bar == std::string::npos ? text.size() : bar;
    value = text.substr(start, end - start);
    text.erase(at, (bar == std::string::npos ? end : bar + 1) - at);
    return true;
}

bool TakeIntValue(std::string& text, const std::string& key, int32_t& number) {
    std::string value;
    if (!TakeTextValue(text, key, value)) return false;
    const char* s = value.c_str();
    char* end = nullptr;
    long n = std::strtol(s, &end, 10);
    if (end != s) number = int32_t(n);
    return true;
}

std::string ParseDynamicTaskSettings(const std::string& text, DynamicTaskSettings& record) {
    std::string rest = text;
    TakeTextValue(rest, "Sta=", record.Station);
    int32_t taskType = 1;
    TakeIntValue(rest, "TaskType=", taskType);
    record.TaskType = taskType;
    TakeIntValue(rest, "Typ=", record.Typ);
    TakeTextValue(rest, "CV=", record.CV);
    int32_t startOut = 0;
    TakeIntValue(rest, "StartOut=", startOut);
    record.StartOut = startOut != 0;
    return rest;
}

}  // namespace shmi_driver_lib
