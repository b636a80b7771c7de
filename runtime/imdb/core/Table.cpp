// Table records, rows and their lists in the local and the shared form.
// One template holds the steps; the two memory forms differ in where memory
// comes from, in the out-of-memory code, and in links (pointers locally,
// checked offsets from the shared base in the shared memory).
#include "platform/platform.h"

#include "runtime/imdb/core/ThreadScratch.h"
#include "runtime/imdb/core/Table.h"

#include "runtime/imdb/core/TableStore.h"

namespace Imdb {
namespace {

using namespace TableStore;

// Bytes for a text block: a 4-byte length, the units and a closing zero unit, rounded up to 8. One
// unit gives 15 & ~7 = 8, two give 17 & ~7 = 16.
uint32_t TextSpace(uint32_t units) { return (2 * units + 13) & ~7u; }
// The same without a closing zero: 4 bytes take 8, 5 bytes take 16.
uint32_t BinarySpace(uint32_t bytes) { return (bytes + 11) & ~7u; }

bool IsVariable(int32_t kind) { return kind == kKindText || kind == kKindBinary; }

// Writes upper-case hex without leading zeros, so 0x1AF becomes "1AF", cut to the room of an
// identity and closed with a zero.
void HexIdentity(uint32_t value, char16_t* out) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", value);
    int i = 0;
    for (; buf[i] && i < kImdbIdentityUnits - 1; ++i) out[i] = char16_t(buf[i]);
    out[i] = 0;
}

// The steps work on three row lists: 0 holds committed rows, 1 the pending ones, 2 the old
// versions kept for undo. kRowPending in a row's header tells whether it is on list 1, so flag and
// list have to change together.
template <class F>
class Store : public Indexes<F> {
public:
    using Term = typename F::Term;
    using IndexNode = typename F::IndexNode;
    using Indexes<F>::f;
    using Indexes<F>::IndexRow;
    using Indexes<F>::UnindexRow;
    using Indexes<F>::DropIndexes;

    // The name is entered before the null row is allocated, so a failure after that point has to
    // take the name out again before the record is freed.
    Table* CreateTable(const char16_t* name, int32_t* error) {
        Table* t = f.NewRecord();
        if (!t) return SetError(error, F::kOutOfMemory), nullptr;
        // A null or empty name and any refusal by the dictionary end in the same code.
        if (!name || !*name || f.DictInsert(name, t) != 0) {
            f.FreeRecord(t);
            return SetError(error, 108), nullptr;
        }
        void* nullRow = f.Alloc(kImdbNullRowSize);
        if (!nullRow) {
            f.DictRemove(name);
            f.FreeRecord(t);
            return SetError(error, F::kOutOfMemory), nullptr;
        }
        // A row of zeros with the null bits set, so that its columns read as null. It has no link
        // in front and is therefore freed by its own address, not through RowBlock.
        std::memset(nullRow, 0, kImdbNullRowSize);
        std::memset(RowHeader(nullRow)->nullMap, 0xFF, sizeof(RowHeader(nullRow)->nullMap));
        f.SetNullRow(t, nullRow);
        if (F::kShared) {
            t->shared = 1;
            t->flags |= kTableCreatedShared;
        }
        // The identity begins the table's dictionary keys, so RemoveTokens can find them by
        // prefix.
        HexIdentity(f.Identity(t), t->identity);
        size_t i = 0;
        // The record's copy of the name may be cut short, while the dictionary was given the whole
        // name. Dropping a table therefore goes by the caller's name.
        for (; name[i] && i < kImdbNameUnits - 1; ++i) t->name[i] = name[i];
        SetError(error, 0);
        return t;
    }

    // Returns 1 when a table was dropped, 0 for a null or unknown name. The record goes last,
    // because the steps before it still read its flags, identity and lists.
    int DropTableStorage(const char16_t* name) {
        Table* t = name ? f.FindRecord(name) : nullptr;
        if (!t) return 0;
        f.Free(f.NullRow(t));
        f.SetNullRow(t, nullptr);
        if (t->flags & kTableXml) RemoveTokens(t);
        FreeList(t, 0);
        DropIndexes(t);
        f.DictRemove(name);
        f.FreeRecord(t);
        return 1;
    }

    // Builds the prefix that TokenKey's keys start with: identity "1AF" gives "1AF.T.". The full
    // stop after the identity keeps a table "1A" from matching the keys of "1AF".
    void RemoveTokens(Table* t) {
        char16_t prefix[kImdbIdentityUnits + 4];
        size_t n = 0;
        for (; t->identity[n]; ++n) prefix[n] = t->identity[n];
        prefix[n++] = u'.';
        prefix[n++] = u'T';
        prefix[n++] = u'.';
        prefix[n] = 0;
        F::Changed(t);
        f.DictRemovePrefix(prefix, 1);
    }

    void FreeList(Table* t, int l) {
        // The list is read from its front again after each row, since the link of a freed row can
        // no longer be followed.
        for (void* row = f.First(t, l); row; row = f.First(t, l)) {
            f.Unlink(t, l, row);
            f.Free(f.RowBlock(row));
        }
    }

    // Tokens and indexes go first, while the rows they refer to still exist. Without pending, the
    // rows of list 0 are freed at once.
    void ClearTable(Table* t, bool pending) {
        if (t->flags & kTableXml) RemoveTokens(t);
        DropIndexes(t);
        if (pending) {
            FreeList(t, 1);
            // The committed rows go, in their order, to the front of the
            // undo list, from which an undo returns them.
            void* before = nullptr;
            // With a and b committed and x already on the undo list, the undo list becomes a, b,
            // x.
            for (void* row = f.First(t, 0); row; row = f.First(t, 0)) {
                f.Unlink(t, 0, row);
                f.InsertAfter(t, 2, row, before);
                before = row;
            }
        } else {
            FreeList(t, 0);
        }
    }

    // Works out from the stored values the size BuildRow gave the row, without the link. An
    // integer and the text "abc" take the header, two slots of 8 and a text block of 16. A change
    // to the layout has to be made in both methods.
    uint32_t RowSize(Table* t, const void* row) {
        uint32_t size = kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            if (kind == kKindBoolean) continue;
            size += 8;
            if (IsVariable(kind) && !IsColumnNull(row, c)) {
                uint32_t len = RowDataLength(t, row, c);
                size += kind == kKindText ? TextSpace(len) : BinarySpace(len);
            }
        }
        return size;
    }

    // Length 0 means that no value was given, length 1 with isNull an explicit null. A new row
    // stores null for both; an update leaves a column of length 0 as it is and acts on the
    // explicit null.
    static bool IsNullValue(const ColumnValue& v) { return v.length == 0 || (v.length == 1 && v.isNull); }

    // Measures the row first, then fills one block: link, header, 8-byte slots, then the text and
    // binary data. LayoutColumns must have run for the table, since RowSlot uses its offsets. With
    // rebuild set, counter columns take the value passed in instead of being numbered.
    void* BuildRow(Table* t, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
        if (t->columnCount > kImdbMaxColumns) return SetError(error, 18), nullptr;
        size_t size = kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            if (kind == kKindBoolean) continue;
            size += 8;
            if (IsVariable(kind) && !IsNullValue(values[c])) {
                uint32_t len = uint32_t(values[c].length);
                size += kind == kKindText ? TextSpace(len) : BinarySpace(len);
            }
        }
        if (size > 0x7FFFFFF0u) return SetError(error, F::kOutOfMemory), nullptr;
        auto* block = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!block) return SetError(error, F::kOutOfMemory), nullptr;
        // Later steps count on these zeros: they close each text, leave the bit maps empty and
        // make the slots of null columns 0.
        std::memset(block, 0, size + F::kLinkSize);
        void* row = block + F::kLinkSize;
        auto* h = RowHeader(row);
        // Data starts behind the last slot. For an integer, a boolean and a text column that is
        // the header plus 16, as the boolean has no slot.
        uint32_t data = 0;
        for (uint32_t c = 0; c < t->columnCount; ++c)
            if (t->kinds[c] != kKindBoolean) data += 8;
        data += kRowHeaderSize;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            int32_t kind = t->kinds[c];
            const ColumnValue& v = values[c];
            int64_t* slot = kind == kKindBoolean ? nullptr : RowSlot(t, row, c);
            // Without a value the column takes the next number. With the counter at 7, a given 10
            // moves it to 10 and the next row gets 11; a given 5 leaves it at 7. A number used
            // here is not given back if indexing fails.
            if (kind == kKindCounter && !rebuild) {
                if (IsNullValue(v) || !v.data) {
                    ++t->counter;
                    *slot = int64_t(t->counter);
                } else {
                    std::memcpy(slot, v.data, 8);
                    if (*slot > int64_t(t->counter)) t->counter = uint32_t(*slot);
                }
                continue;
            }
            if (IsNullValue(v)) {
                SetBit(h->nullMap, c);
                continue;
            }
            switch (kind) {
            case kKindInteger:
            case kKindCounter:
            case kKindDouble:
                if (v.data) std::memcpy(slot, v.data, 8);
                break;
            case kKindText:
            case kKindBinary: {
                char* p = static_cast<char*>(row) + data;
                uint32_t len = uint32_t(v.length);
                // The length is in units for text and in bytes for binary. The slot gets the
                // block's offset from the row, not an address, so a copied row stays readable, as
                // does one in shared memory mapped at another address.
                std::memcpy(p, &len, 4);
                size_t bytes = kind == kKindText ? size_t(len) * 2 : len;
                if (v.data && bytes) std::memcpy(p + 4, v.data, bytes);
                *slot = int64_t(data);
                data += kind == kKindText ? TextSpace(len) : BinarySpace(len);
                break;
            }
            case kKindBoolean:
                // For a boolean the data pointer is itself the value: null is false, anything else
                // true. It is never followed.
                if (v.data) SetBit(h->boolMap, c);
                break;
            default: break;
            }
        }
        // Indexing comes before linking, so a row the indexes refuse is on no list yet and can
        // simply be freed.
        int32_t r = IndexRow(row, t);
        if (r != 0) {
            f.Free(block);
            return SetError(error, r), nullptr;
        }
        if (pending) {
            h->flags |= kRowPending;
            f.Append(t, 1, row);
        } else {
            f.Append(t, 0, row);
        }
        SetError(error, 0);
        return row;
    }

    // True when the column is indexed alone or as part of a column set. A set is a bit mask: 5
    // covers columns 0 and 2.
    bool IndexedColumn(const Table* t, uint32_t c) {
        if (TestBit(t->multiMap, c) || TestBit(t->uniqueMap, c)) return true;
        for (int i = 0; i < kImdbColumnSets; ++i) {
            if ((t->multiSets[i] >> c) & 1) return true;
            if ((t->uniqueSets[i] >> c) & 1) return true;
        }
        return false;
    }

    // Decides between writing into the row and building a new one. Text and binary values fit in
    // place only at exactly the stored length: "abc" to "xyz" stays, "abc" to "ab" is rebuilt. The
    // result may be a different address, so the caller must go on with the returned row; on
    // failure it is null and the old row remains.
    void* UpdateRow(void* row, Table* t, bool pending, const ColumnValue* values, int32_t* error) {
        bool rebuild = false;
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            if (!IsVariable(t->kinds[c])) continue;
            const ColumnValue& v = values[c];
            bool storedNull = IsColumnNull(row, c);
            if (v.length == 1 && v.isNull) {
                if (!storedNull) rebuild = true;
            } else if (v.length != 0) {
                if (storedNull || uint32_t(v.length) != RowDataLength(t, row, c)) rebuild = true;
            }
        }
        return rebuild ? Rebuild(row, t, pending, values, error) : UpdateInPlace(row, t, pending, values, error);
    }

    // Fills the columns not given from the old row and builds a new one. Those entries point into
    // the old row, which therefore has to live until BuildRow has copied them.
    void* Rebuild(void* row, Table* t, bool pending, const ColumnValue* given, int32_t* error) {
        struct Site;
        ColumnValue* full = Imdb::ThreadScratch<std::array<ColumnValue, kImdbMaxColumns>, Site>().data();
        uint64_t booleans[kImdbMaxColumns];
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            full[c] = given[c];
            if (given[c].length != 0) continue;
            int32_t kind = t->kinds[c];
            if (IsColumnNull(row, c) && kind != kKindCounter) {
                full[c] = {nullptr, 1, 1};
            } else if (kind == kKindBoolean) {
                // The value travels in the pointer, as BuildRow expects for booleans.
                booleans[c] = RowBoolean(row, c);
                full[c] = {reinterpret_cast<const void*>(uintptr_t(booleans[c])), 1, 0};
            } else if (IsVariable(kind)) {
                full[c] = {RowData(t, row, c), int32_t(RowDataLength(t, row, c)), 0};
            } else if (kind != kKindNone) {
                full[c] = {RowSlot(t, row, c), 8, 0};
            }
        }
        // The old row leaves the indexes first, or its own unique keys would stand in the way of
        // the new row. If the build fails, it is indexed again.
        UnindexRow(row, t);
        int32_t e = 0;
        void* fresh = BuildRow(t, pending, full, true, &e);
        if (!fresh) {
            IndexRow(row, t);
            return SetError(error, e), nullptr;
        }
        DisposeOld(t, row, pending);
        SetError(error, 0);
        return fresh;
    }

    // The old version of a rebuilt row: freed, or kept for undo.
    void DisposeOld(Table* t, void* row, bool pending) {
        if (!pending) {
            f.Unlink(t, (RowHeader(row)->flags & kRowPending) ? 1 : 0, row);
            // A row already pending is not the committed version, so an undo has no use for it and
            // it can go at once.
            f.Free(f.RowBlock(row));
        } else if (RowHeader(row)->flags & kRowPending) {
            f.Unlink(t, 1, row);
            f.Free(f.RowBlock(row));
        } else {
            f.Unlink(t, 0, row);
            // The first pending change to a committed row keeps that row, unchanged, for undo.
            f.Append(t, 2, row);
        }
    }

    // Keeps the row's address. A full copy is made before anything changes; it restores the row if
    // an index refuses the new values and otherwise may become the undo version. Failing to get
    // that copy leaves the row untouched.
    void* UpdateInPlace(void* row, Table* t, bool pending, const ColumnValue* values, int32_t* error) {
        bool indexed = false;
        for (uint32_t c = 0; c < t->columnCount && !indexed; ++c) {
            const ColumnValue& v = values[c];
            // Index work is needed only if a column that gets a value or a null is indexed.
            // Counter columns are left out because this method does not change them.
            if ((v.length != 0 || v.isNull == 1) && t->kinds[c] != kKindCounter && IndexedColumn(t, c)) indexed = true;
        }
        uint32_t size = RowSize(t, row);
        bool undoImage = pending && !(RowHeader(row)->flags & kRowPending);
        auto* image = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!image) return SetError(error, F::kOutOfMemory), nullptr;
        std::memset(image, 0, F::kLinkSize);
        std::memcpy(image + F::kLinkSize, row, size);
        void* imageRow = image + F::kLinkSize;

        // UnindexRow is handed just the row and the table, so it has to run while the old values
        // are still in the row.
        if (indexed) UnindexRow(row, t);
        auto* h = RowHeader(row);
        h->flags &= ~kRowNumberKept;
        F::Changed(t);
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            const ColumnValue& v = values[c];
            int32_t kind = t->kinds[c];
            bool isNull = v.length == 1 && v.isNull;
            if (kind == kKindCounter || (v.length == 0 && !isNull)) continue;
            switch (kind) {
            case kKindBoolean:
                if (isNull) {
                    // The value bit is cleared along with setting the null bit, so a null boolean
                    // reads as false through RowBoolean.
                    ClearBit(h->boolMap, c);
                    SetBit(h->nullMap, c);
                } else {
                    if (v.data)
                        SetBit(h->boolMap, c);
                    else
                        ClearBit(h->boolMap, c);
                    ClearBit(h->nullMap, c);
                }
                break;
            case kKindText:
            case kKindBinary:
                // UpdateRow sends a value here only if its length equals the stored one, so the
                // length word stays as it is. A null arriving here meets a column that is null
                // already.
                if (!isNull && v.data) {
                    size_t bytes = kind == kKindText ? size_t(v.length) * 2 : size_t(v.length);
                    std::memcpy(const_cast<void*>(RowData(t, row, c)), v.data, bytes);
                }
                break;
            case kKindInteger:
            case kKindDouble:
                if (isNull) {
                    *RowSlot(t, row, c) = 0;
                    SetBit(h->nullMap, c);
                } else {
                    if (v.data) std::memcpy(RowSlot(t, row, c), v.data, 8);
                    ClearBit(h->nullMap, c);
                }
                break;
            default: break;
            }
        }
        if (indexed) {
            int32_t r = IndexRow(row, t);
            if (r != 0) {
                // The copy covers header and data but not the link in front, so the row gets its
                // old content back and keeps its place in the list.
                std::memcpy(row, imageRow, size);
                IndexRow(row, t);
                f.Free(image);
                return SetError(error, r), nullptr;
            }
        }
        // The copy goes to the undo list and the row itself moves to the pending list at its old
        // address. A later pending update finds kRowPending set and frees its copy, so an undo
        // still returns to the committed values.
        if (undoImage) {
            RowHeader(imageRow)->flags &= ~kRowPending;
            f.Append(t, 2, imageRow);
            f.Unlink(t, 0, row);
            RowHeader(row)->flags |= kRowPending;
            f.Append(t, 1, row);
        } else {
            f.Free(image);
        }
        SetError(error, 0);
        return row;
    }

    // A committed row deleted under pending moves to the undo list; otherwise it is freed. Freeing
    // a pending row loses nothing for undo, as its committed version, if it had one, is on list 2
    // already.
    void DeleteRow(Table* t, void* row, bool pending) {
        UnindexRow(row, t);
        bool onPending = RowHeader(row)->flags & kRowPending;
        f.Unlink(t, onPending ? 1 : 0, row);
        if (pending && !onPending) {
            f.Append(t, 2, row);
        } else {
            f.Free(f.RowBlock(row));
        }
    }

    // An XML node row: the seven columns, PATH's text at 120 in a space with
    // 8 spare bytes (so a row can be rebuilt in place of a longer path),
    // VALUE's text after it. Not linked, not indexed.
    void* NewXmlRow(Table* t, const ColumnValue* v, bool tokenRow) {
        uint32_t pathLength = uint32_t(v[3].length > 0 ? v[3].length : 0);
        bool hasValue = v[4].data && !(v[4].length == 1 && v[4].isNull);
        uint32_t valueLength = hasValue ? uint32_t(v[4].length > 0 ? v[4].length : 0) : 0;
        // For a path of 3 units a node row reserves 24 bytes, a token row 16.
        uint32_t pathSpace = tokenRow ? TextSpace(pathLength) : (2 * pathLength + 21) & ~7u;
        uint32_t size = 120 + pathSpace + (hasValue ? TextSpace(valueLength) : 0);
        auto* block = static_cast<char*>(f.Alloc(size + F::kLinkSize));
        if (!block) return nullptr;
        std::memset(block, 0, size + F::kLinkSize);
        char* row = block + F::kLinkSize;
        auto put = [row](uint32_t offset, int64_t value) { std::memcpy(row + offset, &value, 8); };
        // The integer columns arrive inside the data pointer itself, not behind it, and are cut to
        // 32 bits. The fixed offsets in this method have to agree with slotOffset, because rows
        // are also read through RowSlot.
        put(72, int64_t(int32_t(intptr_t(v[0].data))));
        put(80, int64_t(int32_t(intptr_t(v[1].data))));
        put(88, int64_t(int32_t(intptr_t(v[2].data))));
        // The path's slot holds 120, the offset just behind the last slot at 112.
        put(96, 120);
        std::memcpy(row + 120, &pathLength, 4);
        if (pathLength && v[3].data) std::memcpy(row + 124, v[3].data, size_t(pathLength) * 2);
        auto* h = RowHeader(row);
        if (hasValue) {
            uint32_t at = 120 + pathSpace;
            put(104, at);
            std::memcpy(row + at, &valueLength, 4);
            if (valueLength) std::memcpy(row + at + 4, v[4].data, size_t(valueLength) * 2);
        } else {
            SetBit(h->nullMap, 4);
        }
        if (v[5].isNull)
            SetBit(h->nullMap, 5);
        else if (v[5].data)
            SetBit(h->boolMap, 5);
        int64_t node = int32_t(intptr_t(v[6].data));
        // Node number 0 asks for the next one. Token rows keep 0 and use up no number.
        if (node == 0 && !tokenRow) node = int64_t(++t->counter);
        put(112, node);
        return row;
    }

    // Returns 0 when the key is too long to be stored, the same result InternToken gives on
    // failure.
    uint32_t FindToken(Table* t, const char16_t* name) {
        KeyBuilder k(t, u"T", 0);
        TokenKey(k, t, name);
        if (!k.Fits()) return 0;
        if constexpr (F::kShared)
            return SharedDictFindNumber(f.shm, k.Key());
        else
            return uint32_t(LocalDictFind(f.pool, k.Key()));
    }

    // identity + ".T." + name: the kind letter without a number.
    static void TokenKey(KeyBuilder& k, const Table* t, const char16_t* name) {
        // Identity "1AF" and name "item" give "1AF.T.item". RemoveTokens builds the same
        // beginning, so the two must change together.
        k = KeyBuilder(t, u"T", 0);
        k.Trim(2);  // drop the number and its full stop
        k.Append(u".");
        k.Append(name);
    }

    // Returns the token's number, entering the name if it is new. It tries to insert with the next
    // number straight away; if the name exists, the counter steps back and the stored number is
    // returned. 0 means a null or empty name, or a failure.
    uint32_t InternToken(Table* t, const char16_t* name, bool upper) {
        if (!name || !*name) return 0;
        std::u16string n = name;
        if (upper)
            for (char16_t& c : n)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        KeyBuilder k(t, u"T", 0);
        TokenKey(k, t, n.c_str());
        if (!k.Fits()) return 0;
        uint32_t number = ++t->tokenCounter;
        int32_t r;
        if constexpr (F::kShared) {
            SharedDictNode* term = nullptr;
            r = SharedDictInsertNumber(f.shm, k.Key(), number, &term);
            if (r == kErrDuplicateIndexValue) {
                --t->tokenCounter;
                return term ? term->equal : 0;
            }
        } else {
            LocalDictNode* term = nullptr;
            r = LocalDictInsert(f.pool, k.Key(), number, &term);
            if (r == kErrDuplicateIndexValue) {
                --t->tokenCounter;
                return term ? uint32_t(term->equal) : 0;
            }
        }
        if (r != 0) {
            --t->tokenCounter;
            return 0;
        }
        // A token is kept as a row too: 0 in the first column, its number in the second, the name
        // as the value. The sixth column is null only for tables with kTableXmlMaintained.
        ColumnValue v[7] = {{nullptr, 8, 0},
                            {reinterpret_cast<const void*>(intptr_t(number)), 8, 0},
                            {nullptr, 8, 0},
                            {u"0", 1, 0},
                            {n.c_str(), int32_t(n.size()), 0},
                            {nullptr, 1, (t->flags & kTableXmlMaintained) ? 1 : 0},
                            {nullptr, 8, 0}};
        void* row = NewXmlRow(t, v, true);
        if (!row) return 0;
        // Token rows go to the front of list 0, which lets DropTokenRows stop at the first row of
        // another kind.
        f.Prepend(t, 0, row);
        return number;
    }

    void DropTokenRows(Table* t) {
        // A token row is known by 0 in its first column, at offset 72, together with a null in the
        // sixth.
        auto isToken = [](void* row) {
            int64_t level;
            std::memcpy(&level, static_cast<char*>(row) + 72, 8);
            return level == 0 && IsColumnNull(row, 5);
        };
        // The first pass takes the names out of the dictionary while the rows still hold them; the
        // second frees the rows.
        for (void* row = f.First(t, 0); row && isToken(row); row = f.Next(row)) {
            std::u16string name;
            if (!IsColumnNull(row, 4))
                name.assign(static_cast<const char16_t*>(RowData(t, row, 4)), RowDataLength(t, row, 4));
            KeyBuilder k(t, u"T", 0);
            TokenKey(k, t, name.c_str());
            if (k.Fits()) f.DictRemove(k.Key());
        }
        for (void* row = f.First(t, 0); row && isToken(row); row = f.First(t, 0)) {
            f.Unlink(t, 0, row);
            f.Free(f.RowBlock(row));
        }
    }

    // Puts newRow in the old row's place in its list and in two indexes. Token and path must be
    // the ones the old row was indexed under, otherwise its nodes are not found and keep the old
    // address.
    void ReplaceXmlRow(Table* t, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
        bool pending = RowHeader(oldRow)->flags & kRowPending;
        F::Changed(t);
        // Linked in beside the old row before that one is unlinked, so the position in the list is
        // not lost.
        f.InsertAfter(t, pending ? 1 : 0, newRow, oldRow);
        f.Unlink(t, pending ? 1 : 0, oldRow);
        // From here on oldRow serves only as an address to compare with; nothing is read from it.
        f.Free(f.RowBlock(oldRow));
        auto repoint = [&](KeyBuilder& k) {
            if (!k.Fits()) return;
            Term* term = f.FindTerm(k.Key());
            for (IndexNode* n = term ? f.Head(term) : nullptr; n; n = f.NodeNext(n))
                if (f.NodeRow(n) == oldRow) {
                    // Count and successor are written back unchanged; just the row is exchanged.
                    f.SetNode(n, n->count, newRow, f.NodeNext(n));
                    break;
                }
        };
        KeyBuilder byToken(t, u"M", 1);
        byToken.AppendInteger(token);
        repoint(byToken);
        KeyBuilder byPath(t, u"M", 3);
        byPath.Append(path ? path : u"");
        repoint(byPath);
    }

    // GRAB: out of the indexes and the table's list, held by the result.
    void TakeOut(Table* t, void* row, bool pending) {
        // Without pending, or for a row that was pending, the row ends on no list and is released
        // through FreeTakenRow. A committed row under pending goes to the undo list.
        UnindexRow(row, t);
        bool onPending = RowHeader(row)->flags & kRowPending;
        f.Unlink(t, onPending ? 1 : 0, row);
        RowHeader(row)->flags |= kRowDeleted;
        if (pending && !onPending) f.Append(t, 2, row);
    }

    void FreeRow(void* row) { f.Free(f.RowBlock(row)); }

    // Starts a walk over list 0 and then list 1. SecondList is set while list 1 is still to come.
    // It takes neither table nor row, so it can't tell two walks apart: finish one before starting
    // another.
    void* FirstRow(Table* t) {
        void* row = f.First(t, 0);
        if (row) {
            f.SecondList() = 1;
            return row;
        }
        f.SecondList() = 0;
        return f.First(t, 1);
    }

    void* NextRow(Table* t, void* row) {
        void* next = f.Next(row);
        if (next) return next;
        // Clearing the flag on the way into list 1 makes the end of that list the end of the walk.
        if (f.SecondList()) {
            f.SecondList() = 0;
            return f.First(t, 1);
        }
        return nullptr;
    }

    // Follows the row's own link, without the change between lists that NextRow makes.
    void* PrevRow(Table*, void* row) { return f.Prev(row); }
    void* LastRow(Table* t) {
        if (void* row = f.Last(t, 0)) {
            f.SecondList() = 1;
            return row;
        }
        f.SecondList() = 0;
        return f.Last(t, 1);
    }

    static void SetError(int32_t* error, int32_t code) {
        if (error) *error = code;
    }
};

// A store is made anew for each call, so nothing kept in the object itself lasts until the next
// one.
Store<LocalForm> LocalStore() { return {}; }
Store<SharedForm> SharedStore() { return {}; }

}  // namespace

// A local record has its head, with the lists and the null row, directly in front of it. For a
// shared table the result would point at something else.
ImdbLocalTableHead* LocalHead(Table* table) {
    return reinterpret_cast<ImdbLocalTableHead*>(reinterpret_cast<char*>(table) - sizeof(ImdbLocalTableHead));
}

// Gives each column except booleans 8 bytes, in column order. Integer, boolean, text get the
// header size, 0 and the header size plus 8. BuildRow and RowSize count slots by the same rule.
void LayoutColumns(Table* table) {
    uint32_t offset = kRowHeaderSize;
    uint32_t n = table->columnCount < kImdbMaxColumns ? table->columnCount : kImdbMaxColumns;
    for (uint32_t c = 0; c < n; ++c) {
        if (table->kinds[c] == kKindBoolean) {
            table->slotOffset[c] = 0;
        } else {
            table->slotOffset[c] = offset;
            offset += 8;
        }
    }
}

// Not for boolean columns: their offset 0 would lead into the row header.
int64_t* RowSlot(const Table* table, void* row, uint32_t column) {
    return reinterpret_cast<int64_t*>(static_cast<char*>(row) + table->slotOffset[column]);
}

namespace {

// Kept per thread, and stays set until TakeRowDamage is called on that thread.
thread_local bool t_rowDamaged = false;
// A length of 0 followed by a zero word, so the address behind the length is still a valid, closed
// empty text.
const uint32_t kNoData[2] = {0, 0};

// Bytes of a shared row's chunk from the row on: rows follow their 8-byte
// link, the null row has none. 0 when neither is a chunk of the heap.
uint32_t SharedRowExtent(const void* row) {
    const SharedMemory& shm = ProcessSharedMemory();
    auto* at = static_cast<const char*>(row);
    uint32_t linked = SharedUsableSize(shm, at - sizeof(ImdbSharedListNode));
    // The test for more than a link's size keeps the unsigned subtraction from wrapping.
    if (linked > sizeof(ImdbSharedListNode)) return linked - uint32_t(sizeof(ImdbSharedListNode));
    return SharedUsableSize(shm, row);
}

}  // namespace

// The one place where the offset and length of a row's text or binary value
// are read. A row in the shared memory may have been damaged by another
// process or in its file: its offset must lie past the value slots and its
// data inside the row's chunk of the heap, else the value reads as empty and
// the damage is recorded for the running statement (TakeRowDamage).
const uint32_t* RowBlockAt(const void* row, int64_t off, uint32_t unit) {
    // Data can't start before the header and one slot, since the column itself has a slot. The
    // multiple of 4 keeps the length word aligned.
    bool ok = off >= int64_t(kRowHeaderSize) + 8 && off % 4 == 0;
    const SharedMemory& shm = ProcessSharedMemory();
    auto* at = static_cast<const char*>(row);
    auto* base = static_cast<const char*>(shm.view);
    // Chunk limits are checked only for rows inside the shared heap; a local row gets just the
    // offset test above.
    if (ok && base && at >= base && at < base + SharedWord(shm, kShHeapEnd)) {
        uint32_t extent = SharedRowExtent(row);
        // The length word must fit before it is read, and this also keeps the subtraction below
        // from wrapping.
        ok = off + 4 <= int64_t(extent);
        if (ok) {
            uint32_t len;
            std::memcpy(&len, at + off, 4);
            // Multiplied in 64 bits so that a huge length can't wrap. With 136 bytes and offset
            // 120, 12 remain after the length: 6 units pass, 7 do not.
            ok = uint64_t(len) * unit <= uint64_t(extent) - uint64_t(off) - 4;
        }
    }
    if (!ok) {
        t_rowDamaged = true;
        return kNoData;
    }
    return reinterpret_cast<const uint32_t*>(at + off);
}

// The text is not copied: the pointer leads into the row and lasts no longer than it. The length
// is in 16-bit units.
const char16_t* RowTextAt(const void* row, int64_t off, uint32_t* length) {
    const uint32_t* block = RowBlockAt(row, off, 2);
    std::memcpy(length, block, 4);
    return reinterpret_cast<const char16_t*>(block + 1);
}

static const uint32_t* RowDataBlock(const Table* table, const void* row, uint32_t column) {
    // Null columns have to be sorted out first. Their slot is 0 in a new row, which RowBlockAt
    // would record as damage.
    if (IsColumnNull(row, column)) return kNoData;
    return RowBlockAt(row, *RowSlot(table, const_cast<void*>(row), column), table->kinds[column] == kKindText ? 2 : 1);
}

uint32_t RowDataLength(const Table* table, const void* row, uint32_t column) {
    uint32_t len;
    std::memcpy(&len, RowDataBlock(table, row, column), 4);
    return len;
}

const void* RowData(const Table* table, const void* row, uint32_t column) {
    return RowDataBlock(table, row, column) + 1;
}

// Gets pointer and length from one lookup, where RowData and RowDataLength together would check
// the row twice.
const void* RowDataSpan(const Table* table, const void* row, uint32_t column, uint32_t* length) {
    const uint32_t* block = RowDataBlock(table, row, column);
    std::memcpy(length, block, 4);
    return block + 1;
}

void NoteRowDamage() { t_rowDamaged = true; }

// Reading the mark also clears it, so damage is reported once and does not carry over to the next
// statement.
bool TakeRowDamage() {
    bool seen = t_rowDamaged;
    t_rowDamaged = false;
    return seen;
}

bool RowBoolean(const void* row, uint32_t column) {
    return TestBit(static_cast<const ImdbRowHeader*>(row)->boolMap, column);
}

namespace {

// A set of row addresses: open addressing over a power of two.
class RowAddressSet {
public:
    // n has to be at least the number of different rows inserted. The table then stays at most
    // half full, and the empty slots are what ends a search.
    explicit RowAddressSet(size_t n) : m_slots(Capacity(n), nullptr), m_mask(m_slots.size() - 1) {}
    // A repeated address is not counted again. Null marks an empty slot and can't be a member.
    void Insert(void* row) {
        for (size_t i = Hash(row);; i = (i + 1) & m_mask) {
            if (m_slots[i] == row) return;
            if (!m_slots[i]) {
                m_slots[i] = row;
                ++m_count;
                return;
            }
        }
    }
    bool Contains(void* row) const {
        for (size_t i = Hash(row);; i = (i + 1) & m_mask) {
            if (m_slots[i] == row) return true;
            if (!m_slots[i]) return false;
        }
    }
    size_t Count() const { return m_count; }

private:
    // 100 rows need at least 200 slots and get 256; the power of two lets the mask replace a
    // division.
    static size_t Capacity(size_t n) {
        size_t c = 16;
        while (c < 2 * n) c *= 2;
        return c;
    }
    size_t Hash(void* row) const {
        // The multiplication spreads the address over the higher bits, since the lowest bits of
        // aligned addresses hardly differ.
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(row)) * 0x9E3779B97F4A7C15ull) >> 20) & m_mask;
    }
    // Must stay declared ahead of m_mask, whose initial value is taken from its size.
    std::vector<void*> m_slots;
    size_t m_mask;
    size_t m_count = 0;
};

template <class F>
bool SortInListOrder(F& f, Table* table, std::vector<void*>& rows) {
    // With rows on the pending list nothing is sorted: false leaves the vector untouched, and the
    // caller needs another way to order it.
    if (f.Count(table, 1) != 0) return false;
    if (rows.empty()) return true;
    RowAddressSet wanted(rows.size());
    for (void* row : rows) wanted.Insert(row);
    // Counting different rows lets the search end early even if the vector names a row twice; the
    // result then holds it once. Rows that are not on the list would be missing from the result,
    // except the first.
    const size_t total = wanted.Count();
    // Outwards from one of them, a step each way in turn, until every row
    // was met or both ends are reached.
    void* start = rows.front();
    std::vector<void*> before, after;
    size_t met = 1;
    void* back = f.Prev(start);
    void* ahead = f.Next(start);
    while (met < total && (back || ahead)) {
        if (back) {
            if (wanted.Contains(back)) {
                before.push_back(back);
                ++met;
            }
            back = f.Prev(back);
        }
        if (ahead && met < total) {
            if (wanted.Contains(ahead)) {
                after.push_back(ahead);
                ++met;
            }
            ahead = f.Next(ahead);
        }
    }
    rows.clear();
    // Rows found backwards were collected nearest first and are put back reversed. For a list a b
    // c d e and the rows d, b, a, the walk from d collects b, a, and the result is a, b, d.
    rows.insert(rows.end(), before.rbegin(), before.rend());
    rows.push_back(start);
    rows.insert(rows.end(), after.begin(), after.end());
    return true;
}

}  // namespace

bool SortRowsInTableOrder(Table* table, std::vector<void*>& rows) {
    if (table->shared) {
        SharedForm f;
        return SortInListOrder(f, table, rows);
    }
    LocalForm f;
    return SortInListOrder(f, table, rows);
}

uint32_t RowCount(Table* table) {
    // For a local table this is the length of list 0, without the rows on the pending list.
    return table->shared ? table->rows.count : uint32_t(LocalHead(table)->lists[0].count);
}

void* NullRow(Table* table) { return table->shared ? SharedStore().f.NullRow(table) : LocalHead(table)->nullRow; }

// The Local and Shared functions do not look at table->shared, so the caller has to pick the right
// form. The functions without a prefix further down make that choice.
Table* LocalCreateTable(const char16_t* name, int32_t* error) { return LocalStore().CreateTable(name, error); }
Table* SharedCreateTable(const char16_t* name, int32_t* error) { return SharedStore().CreateTable(name, error); }
int LocalDropTableStorage(const char16_t* name) { return LocalStore().DropTableStorage(name); }
int SharedDropTableStorage(const char16_t* name) { return SharedStore().DropTableStorage(name); }
Table* LocalFindTableRecord(const char16_t* name) { return LocalStore().f.FindRecord(name); }
Table* SharedFindTableRecord(const char16_t* name) { return SharedStore().f.FindRecord(name); }

void LocalClearTable(Table* table, bool pending) { LocalStore().ClearTable(table, pending); }
void SharedClearTable(Table* table, bool pending) { SharedStore().ClearTable(table, pending); }

void* LocalBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
    return LocalStore().BuildRow(table, pending, values, rebuild, error);
}
void* SharedBuildRow(Table* table, bool pending, const ColumnValue* values, bool rebuild, int32_t* error) {
    return SharedStore().BuildRow(table, pending, values, rebuild, error);
}
void* LocalUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return LocalStore().UpdateRow(row, table, pending, values, error);
}
void* SharedUpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return SharedStore().UpdateRow(row, table, pending, values, error);
}
void LocalDeleteRow(Table* table, void* row, bool pending) { LocalStore().DeleteRow(table, row, pending); }
void SharedDeleteRow(Table* table, void* row, bool pending) { SharedStore().DeleteRow(table, row, pending); }

void* LocalFirstRow(Table* table) { return LocalStore().FirstRow(table); }
void* SharedFirstRow(Table* table) { return SharedStore().FirstRow(table); }
void* LocalNextRow(Table* table, void* row) { return LocalStore().NextRow(table, row); }
void* SharedNextRow(Table* table, void* row) { return SharedStore().NextRow(table, row); }
void* LocalPrevRow(Table* table, void* row) { return LocalStore().PrevRow(table, row); }
void* SharedPrevRow(Table* table, void* row) { return SharedStore().PrevRow(table, row); }
void* LocalLastRow(Table* table) { return LocalStore().LastRow(table); }
void* SharedLastRow(Table* table) { return SharedStore().LastRow(table); }

// Reads the list directly and leaves SecondList alone, so it can be called in the middle of a
// walk, unlike LastRow.
void* LastRowOfFirstList(Table* table) {
    return table->shared ? SharedStore().f.Last(table, 0) : LocalStore().f.Last(table, 0);
}

void* LocalNewXmlRow(Table* table, const ColumnValue* values) { return LocalStore().NewXmlRow(table, values, false); }
void* SharedNewXmlRow(Table* table, const ColumnValue* values) { return SharedStore().NewXmlRow(table, values, false); }
uint32_t LocalInternToken(Table* table, const char16_t* name, bool upper) {
    return LocalStore().InternToken(table, name, upper);
}
uint32_t SharedInternToken(Table* table, const char16_t* name, bool upper) {
    return SharedStore().InternToken(table, name, upper);
}
uint32_t LocalFindToken(Table* table, const char16_t* name) { return LocalStore().FindToken(table, name); }
uint32_t SharedFindToken(Table* table, const char16_t* name) { return SharedStore().FindToken(table, name); }
void LocalDropTokenRows(Table* table) { LocalStore().DropTokenRows(table); }
void SharedDropTokenRows(Table* table) { SharedStore().DropTokenRows(table); }
void LocalReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    LocalStore().ReplaceXmlRow(table, oldRow, newRow, token, path);
}
void SharedReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    SharedStore().ReplaceXmlRow(table, oldRow, newRow, token, path);
}
uint32_t InternToken(Table* table, const char16_t* name, bool upper) {
    return table->shared ? SharedInternToken(table, name, upper) : LocalInternToken(table, name, upper);
}
void ReplaceXmlRow(Table* table, void* oldRow, void* newRow, uint32_t token, const char16_t* path) {
    if (table->shared)
        SharedReplaceXmlRow(table, oldRow, newRow, token, path);
    else
        LocalReplaceXmlRow(table, oldRow, newRow, token, path);
}
void DropTokenRows(Table* table) {
    // Rows of other tables have no token layout, and the fixed offset read by DropTokenRows would
    // mean something else there.
    if (!(table->flags & kTableXml)) return;
    if (table->shared)
        SharedDropTokenRows(table);
    else
        LocalDropTokenRows(table);
}

void TakeRowOut(Table* table, void* row, bool pending) {
    if (table->shared)
        SharedStore().TakeOut(table, row, pending);
    else
        LocalStore().TakeOut(table, row, pending);
}

// Frees without unlinking, so the row must not be on a list any more.
void FreeTakenRow(Table* table, void* row) {
    if (table->shared)
        SharedStore().FreeRow(row);
    else
        LocalStore().FreeRow(row);
}

// Frees the array alone, not the rows it names. Without a table it is taken to come from the local
// pool.
void FreeRowArray(Table* table, void** rows) {
    if (!rows) return;
    if (table && table->shared)
        SharedFree(ProcessSharedMemory(), rows);
    else
        LocalFree(ProcessLocalPool(), rows);
}

// Passes rebuild as false, so counter columns without a value are numbered here.
void* BuildRow(Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return table->shared ? SharedBuildRow(table, pending, values, false, error)
                         : LocalBuildRow(table, pending, values, false, error);
}
void* UpdateRow(void* row, Table* table, bool pending, const ColumnValue* values, int32_t* error) {
    return table->shared ? SharedUpdateRow(row, table, pending, values, error)
                         : LocalUpdateRow(row, table, pending, values, error);
}
// Afterwards the row is either freed or on the undo list, so a walk has to fetch its next row
// before this call.
void DeleteRow(Table* table, void* row, bool pending) {
    if (table->shared)
        SharedDeleteRow(table, row, pending);
    else
        LocalDeleteRow(table, row, pending);
}
void* FirstRow(Table* table) { return table->shared ? SharedFirstRow(table) : LocalFirstRow(table); }
void* NextRow(Table* table, void* row) { return table->shared ? SharedNextRow(table, row) : LocalNextRow(table, row); }
void ClearTable(Table* table, bool pending) {
    if (table->shared)
        SharedClearTable(table, pending);
    else
        LocalClearTable(table, pending);
}

}  // namespace Imdb
