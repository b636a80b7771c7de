// The statement builders of the SQL layer: CSQLBase with the text value
// rules, CSQLBaseWhere with the WHERE condition, and CSQLDelete, CSQLUpdate
// and CSQLInsert, which assemble their statement texts from column names and
// values.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/com/Variant.h"

#include <vector>

// Value kinds of AddValue and AddWhereValue.
enum : int {
    SQL_VALUE_TEXT = 1,
    SQL_VALUE_LITERAL = 7,
};

class CSQLBase {
public:
    explicit CSQLBase(const CString& table = CString()) : Table(table) {}

    BYTE DoubleQuotes = 1;
    BYTE NewLinesToBlanks = 0;
    CString Table;
    CString Statement;

protected:
    // "'" + the value with its quotes doubled (when DoubleQuotes) and line
    // ends blanked (when NewLinesToBlanks) + "'".
    CString PrepareText(const CString& value) const;
    // The value rules shared by INSERT and UPDATE.
    CString ValueText(const CString& value, int kind) const;
};

class CSQLBaseWhere : public CSQLBase {
public:
    explicit CSQLBaseWhere(const CString& table = CString()) : CSQLBase(table) {}
    virtual ~CSQLBaseWhere() = default;

    void AddWhere(const CString& condition);
    void AddWhereValue(const CString& column, const CString& value, int kind);

    CString Where;
};

class CSQLDelete : public CSQLBaseWhere {
public:
    explicit CSQLDelete(const CString& table) : CSQLBaseWhere(table) {}
    CString GetStatement();
};

class CSQLUpdate : public CSQLBaseWhere {
public:
    explicit CSQLUpdate(const CString& table) : CSQLBaseWhere(table) {}
    void AddValue(const CString& column, const CString& value, int kind);
    void AddIntValue(const CString& column, int value);
    void AddDateTimeValue(const CString& column, const SYSTEMTIME* time, BOOL asText);
    CString GetStatement();

    CString SetList;

private:
    void AddItem(const CString& column, const CString& text);
};

class CSQLInsert : public CSQLBase {
public:
    explicit CSQLInsert(const CString& table) : CSQLBase(table) {}
    void AddValue(const CString& column, const CString& value, int kind);
    void AddIntValue(const CString& column, int value);
    void AddDateTimeValue(const CString& column, const SYSTEMTIME* time, BOOL asText);
    CString GetStatement();

    CString Columns;
    CString Values;

private:
    void AddItem(const CString& column, const CString& text);
};

// Statement parameters that store what the text of a value stored: a
// number whose literal is an integer (a whole number below 2^63) is an
// integer, any other a real; a literal value (SQL_VALUE_LITERAL) that is a
// number (or TRUE, FALSE) is stored as that number, "NULL" as NULL, any
// other value as its text. A text value is always its text: in a parameter
// nothing in it is read as SQL.
VARIANT SqlNumberParameter(double value);
VARIANT SqlTextParameter(const CString& text);  // the caller clears it
VARIANT SqlLiteralParameter(const CString& value);  // the caller clears it
// Parameter values that clear themselves.
class CSqlParameters {
public:
    CSqlParameters() = default;
    ~CSqlParameters() { Clear(); }
    CSqlParameters(const CSqlParameters&) = delete;
    CSqlParameters& operator=(const CSqlParameters&) = delete;
    void Add(const VARIANT& value) { m_values.push_back(value); }  // takes it over
    void Clear();
    const VARIANT* Data() const { return m_values.data(); }
    int Count() const { return int(m_values.size()); }
    bool IsEmpty() const { return m_values.empty(); }

private:
    std::vector<VARIANT> m_values;
};

// The day number SQLDateTimeText writes for a SQL Server CE file.
double SQLDateTimeDays(const SYSTEMTIME* time);

// The SQL text of a date: '%04u/%02u/%02u %02u:%02u:%02u.%u' for the
// in-memory database (asText, milliseconds kept), else the OLE date of the
// whole second minus two days with every digit.
CString SQLDateTimeText(const SYSTEMTIME* time, BOOL asText);
