// Records of user-defined types (Type ... End Type): an automation object
// of ours whose members are reached by name through IDispatch, so that
// r.Member and r.Member(i) go the way of every other late-bound member.
// A record assigned with Let is copied; one passed by reference is shared.
#pragma once

#include "platform/basic/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::basic {

struct RecordType {
    std::u16string name;  // as declared, upper case
    std::vector<std::u16string> members;  // upper case, in declaration order
    std::vector<VARTYPE> types;  // the member's (element) type; VT_EMPTY Variant
};

// A new record over its initial member values (one per member).
Value NewRecord(std::shared_ptr<const RecordType> type, std::vector<Value> values);
// True when v holds one of our records.
bool IsRecord(const Value& v);
// A deep copy of a record (nested records copied too).
Value CloneRecord(const Value& v);
// The storage of a record's member by upper-case name, and its declared
// type; null when v is no record or has no such member. Valid while the
// record lives.
Value* RecordMember(const Value& v, const std::u16string& upperName, VARTYPE* type);

}  // namespace plat::basic
